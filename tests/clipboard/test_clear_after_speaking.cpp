// Clear-after-speaking beside other programs. A copy made after the one being spoken is not
// wiped by the clear. Real clipboard managers put a text back into a clipboard that was
// emptied: parcellite at its defaults within half a second, `clipit -n` at once. One copy is
// spoken once and opens no box, whatever they put back; the same text copied again after the
// speech is spoken again; a new copy made while speaking still gets the Busy box.
#include "helpers/other_clipboard_owner.h"
#include "support/app_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace talmira_test;

namespace {

// As another program would: at the server's current time, whoever owns it.
void empty_the_clipboard() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const char name[] = "CLIPBOARD";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (atom)
        free(xcb_get_selection_owner_reply(
            connection,
            (xcb_set_selection_owner(connection, XCB_NONE, atom->atom, XCB_CURRENT_TIME),
             xcb_get_selection_owner(connection, atom->atom)),
            nullptr));
    free(atom);
    xcb_disconnect(connection);
}

// A clipboard manager with a home of its own, so that it starts from its defaults.
class ClipboardManager {
public:
    explicit ClipboardManager(const QStringList &command) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(command.first(), command.mid(1));
    }
    ~ClipboardManager() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Whether it puts a text back into the emptied clipboard; it takes a few seconds to start.
    bool restores() {
        if (process.state() != QProcess::Running && !process.waitForStarted(5000))
            return false;
        copy_with_xclip("probe " + QByteArray::number(++probes));
        empty_the_clipboard();
        return QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                               1500);
    }

private:
    QTemporaryDir home;
    QProcess process;
    int probes = 0;
};

} // namespace

class ClearAfterSpeakingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
        boxes.answer("Confirm Exit", QMessageBox::Yes);
    }

    void cleanup() {
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        empty_the_clipboard();
        manager.reset();
        say.reset();
    }

    // The UI thread is held up (here: by the test) while another program copies the text being
    // spoken and then a newer one; the clear of the first must leave the newer copy alone.
    void a_newer_copy_survives_the_clear() {
        say.emplace();
        StandInSay::set_mode("linger");
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        widget<QCheckBox>(app, "clear_clipboard_checkbox")->setChecked(true);
        boxes_before = boxes.seen.size();

        // Neither owner's start nor the wait for its request runs posted work.
        QTemporaryDir files;
        QProcess spoken_owner;
        QProcess newer_owner;
        for (auto [owner, text] : {std::pair{&spoken_owner, "spoken first"},
                                   std::pair{&newer_owner, "copied right after"}}) {
            QFile file(files.filePath(text));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            owner->start(TALMIRA_CLIPBOARD_OWNER, {"UTF8_STRING:" + file.fileName()});
            QByteArray output;
            while (!output.contains("request UTF8_STRING\n")) {
                QVERIFY2(owner->waitForReadyRead(10000), "the poller never read the text");
                output += owner->readAllStandardOutput();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(display(), QString("copied right after"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(spoken(), QStringList{"spoken first"}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(box_titles(), QStringList{"Busy"}, 10000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("copied right after"));
        QCOMPARE(newer_owner.state(), QProcess::Running);
        newer_owner.terminate();
        newer_owner.waitForFinished(5000);
    }

    void managers_put_back_no_copies_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("parcellite") << QStringList{"parcellite"};
        QTest::newRow("clipit -n") << QStringList{"clipit.real", "-n"};
    }

    // One manager, one window, the whole story: speech lingers, so that a text put back and
    // taken as a copy would show as a Busy box, and one spoken again as a second speech.
    void managers_put_back_no_copies() {
        QFETCH(QStringList, command);
        start(command);
        StandInSay::set_mode("linger");

        // The manager may put back the copy just spoken, or an older one it knew.
        copy_with_xclip("an older copy");
        QTRY_COMPARE_WITH_TIMEOUT(spoken(), QStringList{"an older copy"}, 10000);
        wait_for_restore();
        stop_speech();
        copy_with_xclip("the one copy");
        QTRY_COMPARE_WITH_TIMEOUT(spoken(), (QStringList{"an older copy", "the one copy"}), 10000);
        wait_for_restore();
        // parcellite, when it loops, puts its text back every half second.
        QTest::qWait(2500);
        QCOMPARE(spoken(), (QStringList{"an older copy", "the one copy"}));
        QCOMPARE(display(), QString("the one copy"));
        QCOMPARE(box_titles(), QStringList());

        // Copied again once the speech is over: spoken again.
        stop_speech();
        copy_with_xclip("the one copy");
        QTRY_COMPARE_WITH_TIMEOUT(
            spoken(), (QStringList{"an older copy", "the one copy", "the one copy"}), 10000);
        wait_for_restore();
        QCOMPARE(box_titles(), QStringList());

        // A new copy while speaking is one: the Busy box, once.
        copy_with_xclip("copied while speaking");
        QTRY_COMPARE_WITH_TIMEOUT(display(), QString("copied while speaking"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(box_titles(), QStringList{"Busy"}, 10000);
        QTest::qWait(1500);
        QCOMPARE(box_titles(), QStringList{"Busy"});
        QCOMPARE(spoken().size(), 3);
    }

private:
    void start(const QStringList &command) {
        QVERIFY2(!QStandardPaths::findExecutable(command.first()).isEmpty(),
                 qPrintable(command.first() + " is not installed"));
        say.emplace();
        QGuiApplication::clipboard()->clear();
        manager.emplace(command);
        QTRY_VERIFY2_WITH_TIMEOUT(manager->restores(),
                                  qPrintable(command.join(' ') + " puts nothing back"), 30000);
        // The window takes the manager's last probe at start; its speech is not the test's.
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        widget<QCheckBox>(app, "clear_clipboard_checkbox")->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(say->calls().size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!display().isEmpty(), 10000);
        say.emplace();
        boxes_before = boxes.seen.size();
    }

    // The boxes the test has seen open.
    QStringList box_titles() const {
        QStringList titles;
        for (const Box &box : boxes.seen.mid(boxes_before))
            titles << box.title;
        return titles;
    }

    // The manager has put a text back into the clipboard we emptied.
    void wait_for_restore() {
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->text().isEmpty(), 10000);
    }

    void stop_speech() {
        QTest::mouseClick(widget<QPushButton>(app, "stop_button"), Qt::LeftButton);
    }

    QString display() const { return widget<QPlainTextEdit>(app, "text_area")->toPlainText(); }

    QStringList spoken() const {
        QStringList texts;
        for (const QStringList &call : say->calls())
            texts << call.last();
        return texts;
    }

    QTemporaryDir work_dir;
    std::optional<StandInSay> say;
    std::optional<ClipboardManager> manager;
    BoxAnswerer boxes;
    qsizetype boxes_before = 0;
    QPointer<TextToSpeechApp> app;
};

QTEST_MAIN(ClearAfterSpeakingTest)
#include "test_clear_after_speaking.moc"
