/*
 * Checks that running speech stops on the stop button, on Escape in each text field and on closing
 * the window, and that stopping does nothing when no speech runs. start_speech sets the mode in
 * this process's environment, copies a new text and returns the pid of the child left running,
 * which each test then follows in /proc through is_child. After each stop a new speak request must
 * be accepted without a box, showing the app no longer counts itself busy.
 */
#include "speech_session.h"

using namespace talmira_test;

// Stopping speech on the real app: the stop button, Escape from any text field, a child that
// ignores SIGTERM, and closing the window while `say` speaks.
class StopSpeakingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void ends_speech_at_once_data();
    void ends_speech_at_once();
    void kills_a_child_ignoring_sigterm();
    void second_quick_escape_does_nothing_data();
    void second_quick_escape_does_nothing();
    void does_nothing_without_running_speech();
    void closing_while_speaking_asks_and_no_changes_nothing();
    void closing_while_speaking_asks_and_yes_stops();
    void closing_after_speech_ended_asks_nothing();

private:
    // Starts a stand-in `say` in `mode` on a copied text; returns its pid.
    qint64 start_speech(const char *mode);
    // Sends Escape to the window while the named field has the focus.
    void press_escape_in(const char *field);

    QTemporaryDir working_dir;
    std::unique_ptr<SpeechSession> session;
};

void StopSpeakingTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // Closing saves the pattern history in the working directory.
    QVERIFY(QDir::setCurrent(working_dir.path()));
}

void StopSpeakingTest::init() {
    session = std::make_unique<SpeechSession>();
    QVERIFY(QTest::qWaitForWindowExposed(session->app, PATIENCE_MS));
}

void StopSpeakingTest::cleanup() {
    // The mode lives in this process's environment, so it is reset before the session ends.
    StandInSay::set_mode("exit");
    QVERIFY(session->close_app());
    session.reset();
}

qint64 StopSpeakingTest::start_speech(const char *mode) {
    StandInSay::set_mode(mode);
    const qsizetype before = session->say.calls().size();
    // Numbering the text from the call count makes each copy differ from the one shown before, so
    // the poller takes it as new.
    copy_with_xclip(QString("Speech number %1").arg(before + 1).toUtf8());
    if (!session->wait_for_calls(before + 1))
        return 0;
    // 0 when no child is left running as `sleep`, as in "exit" mode.
    return lingering_say();
}

void StopSpeakingTest::press_escape_in(const char *field) {
    // Key events reach the focused field only in the active window, so activation is awaited
    // first.
    session->app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(session->app, PATIENCE_MS));
    session->field(field)->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(session->field(field)->hasFocus(), PATIENCE_MS);
    // Sent to the window handle so that Qt delivers it to the focused field.
    QTest::keyClick(session->app->windowHandle(), Qt::Key_Escape);
}

void StopSpeakingTest::ends_speech_at_once_data() {
    QTest::addColumn<QString>("escape_in");
    // An empty field name means the stop button is clicked.
    QTest::newRow("stop button") << "";
    QTest::newRow("Escape in the voice field") << "voice_entry";
    QTest::newRow("Escape in the rate field") << "rate_entry";
    QTest::newRow("Escape in the pattern field") << "regex_entry";
}

void StopSpeakingTest::ends_speech_at_once() {
    QFETCH(QString, escape_in);
    const qint64 pid = start_speech("linger");
    QVERIFY(pid);

    if (escape_in.isEmpty())
        session->click("stop_button");
    else
        press_escape_in(qPrintable(escape_in));
    // An obeying child has been waited for by the time the stop returns: gone, not a zombie.
    QVERIFY(!is_child(pid));

    // Accepted without a Busy box, so the app no longer counts the stopped child as running.
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(2));
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

void StopSpeakingTest::kills_a_child_ignoring_sigterm() {
    const qint64 pid = start_speech("ignore-term");
    QVERIFY(pid);

    QElapsedTimer stopping;
    stopping.start();
    session->click("stop_button");
    const qint64 stop_ms = stopping.elapsed();
    // The stop must block between 0.9 and 3 seconds: a wait before the kill, but no longer than
    // that.
    QVERIFY2(stop_ms >= 900 && stop_ms <= 3000, qPrintable(QString::number(stop_ms)));

    // The handle is gone even though the kill was needed: a new request is not busy.
    StandInSay::set_mode("linger");
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(2));
    QCOMPARE(titles(session->boxes.seen), QStringList());
    // Once the event loop has run, the killed child has been reaped.
    QVERIFY(QTest::qWaitFor([pid] { return !is_child(pid); }, PATIENCE_MS));
}

void StopSpeakingTest::second_quick_escape_does_nothing_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("child obeys SIGTERM") << "linger";
    QTest::newRow("child ignores SIGTERM") << "ignore-term";
}

void StopSpeakingTest::second_quick_escape_does_nothing() {
    QFETCH(QString, mode);
    const qint64 pid = start_speech(qPrintable(mode));
    QVERIFY(pid);

    press_escape_in("rate_entry");
    // A second Escape right after the first must open no box and must not keep the child from
    // ending.
    QTest::keyClick(session->app->windowHandle(), Qt::Key_Escape);
    QCOMPARE(titles(session->boxes.seen), QStringList());
    QVERIFY(QTest::qWaitFor([pid] { return !is_child(pid); }, PATIENCE_MS));

    StandInSay::set_mode("linger");
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(2));
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

void StopSpeakingTest::does_nothing_without_running_speech() {
    // Nothing has been started yet; neither the stop button nor Escape may open a box.
    session->click("stop_button");
    press_escape_in("regex_entry");

    // A speech that has ended by itself.
    QVERIFY(session->copy("Short"));
    QVERIFY(session->wait_for_calls(1));
    QVERIFY(QTest::qWaitFor(speech_ended, PATIENCE_MS));
    session->click("stop_button");
    press_escape_in("regex_entry");

    QCOMPARE(titles(session->boxes.seen), QStringList());
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(2));
}

void StopSpeakingTest::closing_while_speaking_asks_and_no_changes_nothing() {
    session->tick("auto_speak_checkbox", false);
    StandInSay::set_mode("linger");
    QVERIFY(session->copy("Keep talking"));
    session->click("speak_button");
    const qint64 pid = lingering_say();
    QVERIFY(pid);

    // No answer is set for Confirm Exit, so BoxAnswerer clicks No.
    session->app->close();
    QVERIFY(session->wait_for_boxes(1));
    QCOMPARE(titles(session->boxes.seen), QStringList{"Confirm Exit"});
    QCOMPARE(session->boxes.seen.first().text,
             QString("Speech is in progress. Stop speech and exit?"));

    QVERIFY(session->app);
    QVERIFY(session->app->isVisible());
    // Still the same child, so answering No did not stop speech.
    QCOMPARE(lingering_say(), pid);
    // The poller still follows the clipboard.
    QVERIFY(session->copy("Still watching"));
    // Auto-speak is off, so the new copy starts nothing and opens no Busy box.
    QCOMPARE(session->say.calls().size(), 1);
    QCOMPARE(session->boxes.seen.size(), 1);
}

void StopSpeakingTest::closing_while_speaking_asks_and_yes_stops() {
    const qint64 pid = start_speech("linger");
    QVERIFY(pid);

    // close_app answers Yes.
    QVERIFY(session->close_app());
    QCOMPARE(titles(session->boxes.seen), QStringList{"Confirm Exit"});
    // The child is gone by the time the window has been deleted.
    QVERIFY(!is_child(pid));
}

void StopSpeakingTest::closing_after_speech_ended_asks_nothing() {
    QVERIFY(session->copy("Over soon"));
    QVERIFY(session->wait_for_calls(1));
    QVERIFY(QTest::qWaitFor(speech_ended, PATIENCE_MS));

    QVERIFY(session->close_app());
    // With no speech running, closing asks nothing.
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

QTEST_MAIN(StopSpeakingTest)
#include "test_stop_speaking.moc"
