// The poller reading the Wayland clipboard through data-control, in a headless sway of its own
// (see with-sway.sh), with Qt on wayland or on an X server that sway knows nothing of. A terminal
// (foot) holds the keyboard focus while other programs copy: wl-copy, or wayland_test_owner where a
// test needs an owner that reports, offers a secret or hangs.
#include "support/app_test_support.h"
#include "support/stdout_capture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>

using namespace talmira_test;

namespace {

QStringList access_errors(StdoutCapture &output) {
    return output.lines_starting("Clipboard access error: ");
}

// What an owner that ended leaves behind, or nothing; wl-paste's exit code tells which.
std::optional<QByteArray> paste() {
    QProcess wl_paste;
    wl_paste.start("wl-paste", {"--no-newline"});
    if (!wl_paste.waitForFinished(10000) || wl_paste.exitCode() != 0)
        return std::nullopt;
    return wl_paste.readAllStandardOutput();
}

void copy_with_wl_copy(const QByteArray &text) {
    QProcess wl_copy;
    wl_copy.start("wl-copy", {});
    QVERIFY2(wl_copy.waitForStarted(), "wl-copy is not installed");
    wl_copy.write(text);
    wl_copy.closeWriteChannel();
    QVERIFY(wl_copy.waitForFinished(10000));
    QCOMPARE(wl_copy.exitCode(), 0);
}

// Owns the selection through wayland_test_owner, which reports every request asked of it.
class TestOwner {
public:
    ~TestOwner() { stop(); }
    bool start(const QStringList &arguments, const QByteArray &text) {
        process.start(TALMIRA_WAYLAND_TEST_OWNER, arguments);
        if (!process.waitForStarted(10000))
            return false;
        process.write(text);
        process.closeWriteChannel();
        while (!output.contains("owned\n")) {
            if (!process.waitForReadyRead(10000))
                return false;
            output += process.readAllStandardOutput();
        }
        return true;
    }
    qsizetype requests(const QString &type = {}) {
        output += process.readAllStandardOutput();
        return type.isEmpty() ? output.count("request ")
                              : output.count("request " + type.toUtf8() + '\n');
    }
    void stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(10000);
    }

private:
    QProcess process;
    QByteArray output;
};

// The app_id of the window sway gives the keyboard focus, searched through its tree.
QString focused_app(const QJsonObject &node) {
    if (node.value("focused").toBool())
        return node.value("app_id").toString();
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            const QString found = focused_app(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}
QString focused_app() {
    QProcess swaymsg;
    swaymsg.start("swaymsg", {"-t", "get_tree", "--raw"});
    if (!swaymsg.waitForFinished(10000))
        return {};
    return focused_app(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

// A copy spoken while `say` still runs would get the "Busy" box instead.
bool speech_running(QWidget *app) {
    const auto *process = app->findChild<QProcess *>();
    return process && process->state() != QProcess::NotRunning;
}

QByteArray five_megabytes() {
    QByteArray text;
    text.reserve(5 * 1024 * 1024 + 64);
    for (int line = 0; text.size() < 5 * 1024 * 1024; ++line)
        text += QByteArray::number(line).rightJustified(8, '0') +
                " the quick brown fox jumps over the lazy dog\n";
    return text;
}

} // namespace

class WaylandClipboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY2(QGuiApplication::platformName() == "wayland" ||
                     QGuiApplication::platformName() == "xcb",
                 qPrintable(QGuiApplication::platformName()));
        QVERIFY(QDir::setCurrent(work_dir.path()));
        boxes.answer("Confirm Exit", QMessageBox::Yes);
        terminal.start("foot", {});
        QVERIFY2(terminal.waitForStarted(), "foot is not installed");
        QTRY_COMPARE_WITH_TIMEOUT(focused_app(), QString("foot"), 10000);
    }

    void cleanupTestCase() {
        terminal.kill();
        terminal.waitForFinished(10000);
    }

    // Each test starts from an empty selection, and a stand-in `say` that has spoken nothing.
    void init() {
        TestOwner owner;
        QVERIFY(owner.start({}, "reset"));
        owner.stop();
        QTRY_VERIFY(!paste());
        say.emplace();
    }

    void cleanup() {
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        say.reset();
    }

    // Copies made while the terminal has the focus are shown and spoken, each once; the same
    // text copied again is ignored.
    void copies_in_the_background_are_spoken_once() {
        StdoutCapture output;
        start_app(true);
        qsizetype spoken_so_far = 0;
        for (const QByteArray text : {"first copy", "second copy", "third copy"}) {
            copy_with_wl_copy(text);
            QTRY_COMPARE_WITH_TIMEOUT(display(), QString(text), 5000);
            ++spoken_so_far;
            QTRY_COMPARE(say->calls().size(), spoken_so_far);
            QTRY_VERIFY(!speech_running(app));
        }
        copy_with_wl_copy("third copy");
        copy_with_wl_copy("last copy");
        QTRY_COMPARE(display(), QString("last copy"));
        QTRY_COMPARE(say->calls().size(), 4);
        QStringList spoken;
        for (const QStringList &call : say->calls())
            spoken << call.last();
        QCOMPARE(spoken, (QStringList{"first copy", "second copy", "third copy", "last copy"}));
        QCOMPARE(focused_app(), QString("foot"));
        QCOMPARE(access_errors(output), QStringList());
    }

    void copied_text_is_accepted_whole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("asked"); // the type the text is read in
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8 preferred")
            << QString("Grüße, 世界 🎉").toUtf8()
            << QStringList{"STRING", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"}
            << "text/plain;charset=utf-8"
            << "Grüße, 世界 🎉";
        QTest::newRow("UTF8_STRING before text/plain")
            << QByteArray("ten bytes!") << QStringList{"text/plain", "UTF8_STRING"} << "UTF8_STRING"
            << "ten bytes!";
        QTest::newRow("Latin-1, STRING only")
            << QByteArray("caf\xe9 cr\xe8me") << QStringList{"STRING"} << "STRING"
            << "café crème";
        QTest::newRow("TEXT only") << QByteArray("plain words") << QStringList{"TEXT"} << "TEXT"
                                   << "plain words";
        const QByteArray big = five_megabytes();
        QTest::newRow("5 MB") << big << QStringList{"text/plain;charset=utf-8"}
                              << "text/plain;charset=utf-8" << QString::fromUtf8(big);
    }
    void copied_text_is_accepted_whole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, types);
        QFETCH(QString, asked);
        QFETCH(QString, expected);
        StdoutCapture output;
        start_app(false);
        QStringList arguments;
        for (const QString &type : types)
            arguments << "--type" << type;
        TestOwner owner;
        QVERIFY(owner.start(arguments, bytes));
        QTRY_VERIFY_WITH_TIMEOUT(display() == expected, 20000);
        QCOMPARE(owner.requests(asked), 1);
        QCOMPARE(owner.requests(), 1);
        QCOMPARE(access_errors(output), QStringList());
    }

    // A text the password manager marks is not read at all; the text before it, copied again,
    // is not spoken again.
    void secret_is_not_taken() {
        StdoutCapture output;
        start_app(true);
        copy_with_wl_copy("before");
        QTRY_COMPARE(say->calls().size(), 1);
        QTRY_VERIFY(!speech_running(app));
        TestOwner owner;
        QVERIFY(owner.start({"--hint"}, "hunter2"));
        // A read would follow the new selection at once.
        QTest::qWait(500);
        QCOMPARE(owner.requests(), 0);
        copy_with_wl_copy("before");
        copy_with_wl_copy("after");
        QTRY_COMPARE(display(), QString("after"));
        QTRY_COMPARE(say->calls().size(), 2);
        QCOMPARE(say->calls().last().last(), QString("after"));
        QCOMPARE(access_errors(output), QStringList());
    }

    // Emptied through the poller's data-control device, with the terminal focused: nothing is
    // left to paste, and the same copy is spoken again.
    void same_text_is_spoken_again_after_clearing() {
        StdoutCapture output;
        start_app(true);
        widget<QCheckBox>(app, "clear_clipboard_checkbox")->setChecked(true);
        copy_with_wl_copy("say it twice");
        QTRY_COMPARE(say->calls().size(), 1);
        QTRY_VERIFY(!paste());
        QTRY_VERIFY(!speech_running(app));
        // Within a second of the clear the same text would count as a clipboard manager's.
        QTest::qWait(1200);
        copy_with_wl_copy("say it twice");
        QTRY_COMPARE(say->calls().size(), 2);
        QCOMPARE(say->calls().last().last(), QString("say it twice"));
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(access_errors(output), QStringList());
    }

    // An owner that never writes costs one log line; it is not asked again, and the next copy
    // is taken as usual. Closed while the poller waits for it, the window goes at once.
    void owner_that_never_writes_is_logged_once() {
        StdoutCapture output;
        start_app(false);
        TestOwner owner;
        QVERIFY(owner.start({"--hang"}, "never delivered"));
        QTRY_COMPARE_WITH_TIMEOUT(access_errors(output).size(), 1, 5000);
        QCOMPARE(access_errors(output).first(),
                 QString("Clipboard access error: the clipboard owner did not answer within 1 s"));
        QTest::qWait(1500);
        QCOMPARE(access_errors(output).size(), 1);
        QCOMPARE(owner.requests(), 1);

        TestOwner next;
        QVERIFY(next.start({"--hang"}, "never delivered either"));
        QTRY_COMPARE(next.requests(), 1);
        QElapsedTimer closing;
        closing.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 5000);
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(access_errors(output).size(), 1);
    }

    // The close sequence waits for the poller up to 1 s: an idle reader ends at once.
    void closing_ends_the_reader() {
        start_app(false);
        copy_with_wl_copy("read, then idle");
        QTRY_COMPARE(display(), QString("read, then idle"));
        QElapsedTimer closing;
        closing.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 5000);
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
    }

private:
    // On wayland the new window takes the focus once sway maps it; the terminal gets it back
    // before anything is copied.
    void start_app(bool auto_speak) {
        app = new TextToSpeechApp;
        widget<QCheckBox>(app, "auto_speak_checkbox")->setChecked(auto_speak);
        QVERIFY(QTest::qWaitForWindowExposed(app));
        if (QGuiApplication::platformName() == "wayland")
            QTRY_COMPARE_WITH_TIMEOUT(focused_app(), QCoreApplication::applicationName(), 10000);
        QProcess swaymsg;
        swaymsg.start("swaymsg", {"[app_id=foot] focus"});
        QVERIFY(swaymsg.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(focused_app(), QString("foot"), 10000);
    }
    QString display() const { return widget<QPlainTextEdit>(app, "text_area")->toPlainText(); }

    QTemporaryDir work_dir;
    QProcess terminal;
    BoxAnswerer boxes;
    std::optional<StandInSay> say;
    QPointer<TextToSpeechApp> app;
};

QTEST_MAIN(WaylandClipboardTest)
#include "test_wayland_clipboard.moc"
