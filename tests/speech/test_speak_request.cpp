/*
 * Drives the real TextToSpeechApp through SpeechSession to check each speak request: the arguments
 * `say` is started with, and the titled boxes that refuse a request instead. Each test gets a
 * fresh session in init, acts through the widgets or by copying with xclip, then reads the calls
 * StandInSay logged and the boxes BoxAnswerer answered. Cleanup closes the window and requires it
 * to be deleted before the session goes. The whole run works in a temporary directory, because
 * closing writes there.
 */
#include "speech_session.h"

using namespace talmira_test;

// The speak request on the real app: what `say` is started with, and every box that refuses.
class SpeakRequestTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void speaks_with_the_fields_data();
    void speaks_with_the_fields();
    void speak_button_speaks_the_display_again();
    void refuses_a_bad_rate_data();
    void refuses_a_bad_rate();
    void refuses_when_nothing_to_speak_data();
    void refuses_when_nothing_to_speak();
    void queues_filter_notices_data();
    void queues_filter_notices();
    void refuses_while_speaking();
    void speaks_again_once_say_has_exited_unnoticed();
    void clears_the_clipboard_after_speaking();
    void reports_say_missing_from_the_path();
    void reports_a_text_too_long_to_start();

private:
    // Lives for the whole run; initTestCase makes it the current directory.
    QTemporaryDir working_dir;
    // Made anew in init and reset in cleanup, so every test starts with its own app, log and
    // answers, and with the mode StandInSay's constructor sets.
    std::unique_ptr<SpeechSession> session;
};

void SpeakRequestTest::initTestCase() {
    // Keeps the window closed in cleanup from asking the application to quit while later tests
    // still need it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Closing saves the pattern history in the working directory.
    QVERIFY(QDir::setCurrent(working_dir.path()));
}

void SpeakRequestTest::init() {
    session = std::make_unique<SpeechSession>();
    // A test starts only once the window is on screen; past PATIENCE_MS the test fails here.
    QVERIFY(QTest::qWaitForWindowExposed(session->app, PATIENCE_MS));
}

void SpeakRequestTest::cleanup() {
    // close_app answers Confirm Exit with Yes and waits until the QPointer is null, that is, until
    // the window has been deleted.
    QVERIFY(session->close_app());
    // Destroying the session takes StandInSay's directory off the front of PATH again.
    session.reset();
}

namespace {

// One data row; `arguments` is the whole expected call, "say" first, as StandInSay::calls()
// returns it.
void add_speak_row(const char *name, const QString &voice, const QString &rate,
                   const QString &pattern, const QString &copied, const QStringList &arguments) {
    QTest::newRow(name) << voice << rate << pattern << copied << arguments;
}

} // namespace

void SpeakRequestTest::speaks_with_the_fields_data() {
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QStringList>("arguments");

    // With this voice, no -v option is expected in any row.
    const QString placeholder = "System Default";
    // The copied text is trimmed at both ends: " \n Hello there\t\n" is spoken as "Hello there".
    add_speak_row("start values, trimmed display text", placeholder, "175", "(.*)",
                  " \n Hello there\t\n", {"say", "-r", "175", "--", "Hello there"});
    add_speak_row("a voice comes before the rate", "Samantha", "175", "(.*)", "Hello",
                  {"say", "-v", "Samantha", "-r", "175", "--", "Hello"});
    add_speak_row("voice is trimmed", "  Samantha  ", "175", "(.*)", "Hello",
                  {"say", "-v", "Samantha", "-r", "175", "--", "Hello"});
    // An emptied rate field gives -r 180, not the start value 175.
    add_speak_row("emptied rate field", placeholder, "", "(.*)", "Hello",
                  {"say", "-r", "180", "--", "Hello"});
    // Sign and leading zeros are dropped: "+0042" becomes 42.
    add_speak_row("rate with sign and zeros", placeholder, "+0042", "(.*)", "Hello",
                  {"say", "-r", "42", "--", "Hello"});
    add_speak_row("rate with spaces around", placeholder, " 200 ", "(.*)", "Hello",
                  {"say", "-r", "200", "--", "Hello"});
    // "--" ends the options, so text starting with a hyphen is never read as one.
    add_speak_row("text beginning with a hyphen", placeholder, "175", "(.*)", "-v Alex --help",
                  {"say", "-r", "175", "--", "-v Alex --help"});
    add_speak_row("lines stay one argument", placeholder, "175", "(.*)", "line one\nline two",
                  {"say", "-r", "175", "--", "line one\nline two"});
    // Only group 1 of the first match is spoken: "66", and never the later "3".
    add_speak_row("pattern cuts the text", placeholder, "175", "(\\d+)",
                  "We ordered 66 chairs and 3 tables.", {"say", "-r", "175", "--", "66"});
    // An empty pattern leaves the trimmed text whole.
    add_speak_row("empty pattern", placeholder, "175", "", "  all of it \n",
                  {"say", "-r", "175", "--", "all of it"});
}

// Set up the fields, then copy: the poller's posted request speaks with what they hold.
void SpeakRequestTest::speaks_with_the_fields() {
    QFETCH(QString, voice);
    QFETCH(QString, rate);
    QFETCH(QString, pattern);
    QFETCH(QString, copied);
    QFETCH(QStringList, arguments);

    session->field("voice_entry")->setText(voice);
    session->field("rate_entry")->setText(rate);
    session->field("regex_entry")->setText(pattern);
    QVERIFY(session->copy(copied));
    // Waits for a complete record, not just for the log to exist.
    QVERIFY(session->wait_for_calls(1));
    // Exactly one call: the copy triggered one request and nothing else started `say`.
    QCOMPARE(session->say.calls(), QList<QStringList>{arguments});
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

void SpeakRequestTest::speak_button_speaks_the_display_again() {
    QVERIFY(session->copy("Read this aloud"));
    QVERIFY(session->wait_for_calls(1));
    // Without waiting for the first `say` to end, the button's request would be refused as Busy.
    QVERIFY(QTest::qWaitFor(speech_ended, PATIENCE_MS));
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(2));
    const QStringList arguments = {"say", "-r", "175", "--", "Read this aloud"};
    QCOMPARE(session->say.calls(), (QList<QStringList>{arguments, arguments}));
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

// Each value must be refused; "+0042" is accepted in the other test, so it is the space in "+ 5"
// that makes that row fail.
void SpeakRequestTest::refuses_a_bad_rate_data() {
    QTest::addColumn<QString>("rate");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("letters") << "abc";
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("space after the sign") << "+ 5";
}

void SpeakRequestTest::refuses_a_bad_rate() {
    QFETCH(QString, rate);
    session->field("rate_entry")->setText(rate);
    // Auto-speak is on at start, so the copy itself makes the request that checks the rate.
    QVERIFY(session->copy("Hello"));
    QVERIFY(session->wait_for_boxes(1));
    QCOMPARE(session->boxes.seen.first().title, QString("Invalid Rate"));
    QCOMPARE(session->boxes.seen.first().text, QString("Speech rate must be a positive number."));
    // The rate is refused before any `say` is started.
    QCOMPARE(session->say.calls(), QList<QStringList>());
}

void SpeakRequestTest::refuses_when_nothing_to_speak_data() {
    QTest::addColumn<QString>("copied");
    // The display is empty at start, so this row presses the button instead of copying.
    QTest::newRow("empty display") << "";
    // Includes an em space, so trimming must treat non-ASCII white space as white space too.
    QTest::newRow("white space only") << " \n\t\u2003 ";
}

void SpeakRequestTest::refuses_when_nothing_to_speak() {
    QFETCH(QString, copied);
    if (copied.isEmpty())
        session->click("speak_button");
    else
        QVERIFY(session->copy(copied));
    QVERIFY(session->wait_for_boxes(1));
    QCOMPARE(titles(session->boxes.seen), QStringList{"No Text"});
    QCOMPARE(session->boxes.seen.first().text,
             QString("Nothing to speak. Clipboard might be empty or regex cleared it."));
    QCOMPARE(session->say.calls(), QList<QStringList>());
}

void SpeakRequestTest::queues_filter_notices_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QStringList>("boxes");

    const QStringList notice = {"No Text After Regex"};
    const QStringList error_then_notice = {"Regex Error", "No Text After Regex"};
    // A pattern that matches nothing.
    QTest::newRow("no match") << QString("invoice (\\d+)") << QString("receipt 42") << notice;
    // The match succeeds through the second alternative, so group 1 has no text.
    QTest::newRow("group 1 took no part") << QString("(a)|b") << QString("b") << notice;
    QTest::newRow("group 1 matched empty") << QString("(a?)b") << QString("b") << notice;
    // "(" does not compile: an error box, then the same notice as an empty result.
    QTest::newRow("pattern does not compile")
        << QString("(") << QString("any text") << error_then_notice;
    // The nested quantifier on 30 'a's followed by 'b' backtracks past what the engine allows,
    // which must show as a Regex Error.
    QTest::newRow("engine gives up backtracking")
        << QString("(a+)+$") << QString(30, 'a') + 'b' << error_then_notice;
}

// These boxes are queued: none is open while the handler runs, and the second opens only once
// the first has been answered (nested, the later one would be answered first).
void SpeakRequestTest::queues_filter_notices() {
    QFETCH(QString, pattern);
    QFETCH(QString, copied);
    QFETCH(QStringList, boxes);

    // Auto-speak off, so the copy does not run the default pattern before this row's pattern is
    // set.
    session->tick("auto_speak_checkbox", false);
    QVERIFY(session->copy(copied));
    session->field("regex_entry")->setText(pattern);
    session->click("speak_button");
    // Checked right after click() returns, before any event loop has run.
    QCOMPARE(titles(session->boxes.seen), QStringList());
    QVERIFY(session->wait_for_boxes(boxes.size()));
    QCOMPARE(titles(session->boxes.seen), boxes);
    // A Regex Error must carry a message after its prefix; every other box has the fixed notice
    // text.
    for (const Box &box : session->boxes.seen) {
        if (box.title == "Regex Error")
            QVERIFY2(box.text.startsWith("Invalid regular expression: ") &&
                         box.text.size() > QString("Invalid regular expression: ").size(),
                     qPrintable(box.text));
        else
            QCOMPARE(box.text, QString("Text is empty after applying the regular expression."));
    }
    QCOMPARE(session->say.calls(), QList<QStringList>());
}

void SpeakRequestTest::refuses_while_speaking() {
    // In this mode the `say` started keeps running, so the app stays busy.
    StandInSay::set_mode("linger");
    QVERIFY(session->copy("First text"));
    QVERIFY(session->wait_for_calls(1));
    // Nonzero once that child is running as `sleep`.
    QVERIFY(lingering_say());

    session->click("speak_button");
    // A copy made meanwhile is displayed, and its automatic request refused the same way.
    QVERIFY(session->copy("Second text"));
    // One Busy box from the click and one from the copy's automatic request.
    QVERIFY(session->wait_for_boxes(2));
    QCOMPARE(titles(session->boxes.seen), (QStringList{"Busy", "Busy"}));
    QCOMPARE(session->boxes.seen.first().text,
             QString("Already speaking. Please stop the current speech first."));
    // Still only the first call.
    QCOMPARE(session->say.calls().size(), 1);
}

// Qt learns that a child has ended only when the event loop runs; a request made before that
// must still find the speech over.
void SpeakRequestTest::speaks_again_once_say_has_exited_unnoticed() {
    // Auto-speak off, so only the button clicks start `say`, in the "exit" mode StandInSay's
    // constructor set.
    session->tick("auto_speak_checkbox", false);
    QVERIFY(session->copy("Twice in a row"));
    // From here on nothing runs the event loop until the second request has been made.
    session->click("speak_button");
    // Polls /proc while sleeping the thread, so the child's end is seen here but not yet by Qt.
    QDeadlineTimer deadline(PATIENCE_MS);
    while (!speech_ended() && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(speech_ended());

    // Must be accepted even though Qt has not yet processed the first child's finish.
    session->click("speak_button");
    QCOMPARE(titles(session->boxes.seen), QStringList());
    QVERIFY(session->wait_for_calls(2));
}

void SpeakRequestTest::clears_the_clipboard_after_speaking() {
    session->tick("clear_clipboard_checkbox", true);
    QVERIFY(session->copy("Read me twice"));
    QVERIFY(session->wait_for_calls(1));
    // After `say` has started, the clipboard is emptied.
    QCOMPARE(clipboard_from_outside(), QByteArray());
    // The display keeps the text even though the clipboard was cleared.
    QCOMPARE(session->display(), QString("Read me twice"));
    QVERIFY(QTest::qWaitFor(speech_ended, PATIENCE_MS));

    // The same text copied again is new to the poller, so it is spoken again: after the second
    // in which the same text reappearing counts as a clipboard manager putting it back.
    QTest::qWait(1200);
    // Copies directly with xclip: session->copy would return at once, since the display already
    // shows this text.
    copy_with_xclip("Read me twice");
    QVERIFY(session->wait_for_calls(2));
    const QStringList arguments = {"say", "-r", "175", "--", "Read me twice"};
    QCOMPARE(session->say.calls(), (QList<QStringList>{arguments, arguments}));
    QCOMPARE(titles(session->boxes.seen), QStringList());
}

void SpeakRequestTest::reports_say_missing_from_the_path() {
    session->tick("auto_speak_checkbox", false);
    session->tick("clear_clipboard_checkbox", true);
    QVERIFY(session->copy("Nobody to say it"));
    // PATH holds only an empty directory for this one click and is put back right after it.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty_dir;
    qputenv("PATH", empty_dir.path().toLocal8Bit());
    session->click("speak_button");
    qputenv("PATH", path);

    // No wait is needed: the Error box has been opened and answered before click() returns.
    QCOMPARE(titles(session->boxes.seen), QStringList{"Error"});
    QCOMPARE(session->boxes.seen.first().text,
             QString("'say' command not found. Is it installed and in your PATH?"));
    // A failed start leaves the clipboard alone even with clearing ticked.
    QCOMPARE(clipboard_from_outside(), QByteArray("Nobody to say it"));

    // With PATH restored, the same displayed text is spoken: the failure left the app not busy.
    session->click("speak_button");
    QVERIFY(session->wait_for_calls(1));
    QCOMPARE(session->say.calls().first().last(), QString("Nobody to say it"));
}

// Linux refuses a single argument of 128 KiB or more.
void SpeakRequestTest::reports_a_text_too_long_to_start() {
    session->tick("clear_clipboard_checkbox", true);
    // 30000 copies of "word " trimmed make 149999 characters, above the 131072 bytes of 128 KiB.
    const QString long_text = QString("word ").repeated(30000).trimmed();
    QVERIFY(session->copy(long_text));
    QVERIFY(session->wait_for_boxes(1));
    QCOMPARE(titles(session->boxes.seen), QStringList{"Speech Error"});
    QVERIFY2(session->boxes.seen.first().text.startsWith("Could not initiate speech: "),
             qPrintable(session->boxes.seen.first().text));
    // No call is logged, because the process never started.
    QCOMPARE(session->say.calls(), QList<QStringList>());
    // The clipboard keeps the long text, since speech never began.
    QCOMPARE(clipboard_from_outside(), long_text.toUtf8());

    // A short text afterwards is spoken, so the failed start left the app ready for new requests.
    QVERIFY(session->copy("Short enough"));
    QVERIFY(session->wait_for_calls(1));
    QCOMPARE(session->say.calls().first().last(), QString("Short enough"));
}

QTEST_MAIN(SpeakRequestTest)
#include "test_speak_request.moc"
