// The poller reading the X11 clipboard on its own thread: what it accepts, what it skips, how
// it fails, and that the window keeps answering meanwhile. Other programs own the clipboard:
// xclip, or the clipboard_owner helper where a test needs an owner that reports its requests,
// hangs, stalls, answers in the wrong type or never stops.
#include "helpers/other_clipboard_owner.h"
#include "support/app_test_support.h"
#include "support/stdout_capture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <xcb/xcb.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace talmira_test;
using namespace std::chrono_literals;

namespace {

QStringList access_errors(StdoutCapture &output) {
    return output.lines_starting("Clipboard access error: ");
}

QStringList monitoring_errors(StdoutCapture &output) {
    return output.lines_starting("Error in clipboard monitoring: ");
}

// Distinct numbered lines, so that a lost, doubled or reordered piece of an INCR transfer shows.
QByteArray five_megabytes() {
    QByteArray text;
    text.reserve(5 * 1024 * 1024 + 64);
    for (int line = 0; text.size() < 5 * 1024 * 1024; ++line)
        text += QByteArray::number(line).rightJustified(8, '0') +
                " the quick brown fox jumps over the lazy dog\n";
    return text;
}

bool speech_running(QWidget *app) {
    const auto *process = app->findChild<QProcess *>();
    return process && process->state() != QProcess::NotRunning;
}

} // namespace

class X11ClipboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    }

    // Each test starts from a clipboard that nobody owns: an owner that takes it and ends
    // leaves it so, and ends whatever xclip still serves from the test before.
    void init() {
        { OtherClipboardOwner owner({{"UTF8_STRING", QByteArray("reset")}}); }
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
        shown.clear();
    }

    void cleanup() {
        delete app;
        if (!saved_display.isNull())
            qputenv("DISPLAY", saved_display);
        saved_display.clear();
    }

    void copied_text_is_accepted_whole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("10 bytes") << QByteArray("ten bytes!") << "UTF8_STRING"
                                  << "ten bytes!";
        QTest::newRow("UTF-8") << QString("Grüße, 世界 🎉").toUtf8() << "UTF8_STRING"
                               << "Grüße, 世界 🎉";
        QTest::newRow("Latin-1, STRING only") << QByteArray("caf\xe9 cr\xe8me") << "STRING"
                                              << "café crème";
        QTest::newRow("TEXT only") << QByteArray("plain words") << "TEXT"
                                   << "plain words";
        const QByteArray big = five_megabytes();
        QTest::newRow("5 MB in INCR pieces") << big << "UTF8_STRING" << QString::fromUtf8(big);
    }
    void copied_text_is_accepted_whole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        StdoutCapture output;
        start_app(false);
        copy_with_xclip(bytes, target);
        QTRY_VERIFY_WITH_TIMEOUT(display() == expected, 20000);
        QCOMPARE(access_errors(output), QStringList());
        QCOMPARE(monitoring_errors(output), QStringList());
    }

    void nothing_is_accepted_without_an_owner() {
        StandInSay say;
        StdoutCapture output;
        start_app(true);
        QTest::qWait(1000);
        QCOMPARE(display(), QString());
        QCOMPARE(say.calls().size(), 0);
        QCOMPARE(access_errors(output), QStringList());
    }

    // What is not a text leaves the display and the change-detection value as they were: the
    // text before it, copied again, is not spoken again.
    void non_text_changes_nothing_data() {
        QTest::addColumn<ClipboardOffers>("offers");
        QTest::newRow("image only") << ClipboardOffers{{"image/png", "hunter2"}};
        QTest::newRow("password manager's secret")
            << ClipboardOffers{{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}};
    }
    void non_text_changes_nothing() {
        QFETCH(ClipboardOffers, offers);
        StandInSay say;
        BoxAnswerer boxes;
        StdoutCapture output;
        start_app(true);
        copy_with_xclip("before");
        QTRY_COMPARE(say.calls().size(), 1);

        OtherClipboardOwner owner(offers);
        QTRY_COMPARE(owner.requests("TARGETS"), 1);
        // A read of the text would follow its TARGETS at once.
        QTest::qWait(500);
        QCOMPARE(owner.requests("UTF8_STRING"), 0);
        QCOMPARE(owner.requests("image/png"), 0);
        QCOMPARE(display(), QString("before"));

        copy_with_xclip("before");
        copy_with_xclip("after");
        QTRY_COMPARE(display(), QString("after"));
        QTRY_COMPARE(say.calls().size(), 2);
        QCOMPARE(say.calls().last().last(), QString("after"));
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(access_errors(output), QStringList());
    }

    // An owner that fails to deliver costs one log line per iteration, on the poller's thread:
    // the window keeps answering at once, and closing is not held up.
    void failing_owner_is_logged_while_the_window_answers_data() {
        QTest::addColumn<int>("answered");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("last_request"); // the one whose answer never comes
        QTest::newRow("owner never answers")
            << 0 << QStringList() << "the clipboard owner did not answer within 1 s"
            << "TARGETS";
        QTest::newRow("INCR transfer stops")
            << -1 << QStringList{"--stall-incr"} << "the clipboard owner stopped sending the text"
            << "UTF8_STRING";
    }
    void failing_owner_is_logged_while_the_window_answers() {
        QFETCH(int, answered);
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        QFETCH(QString, last_request);
        StandInSay say;
        StandInSay::set_mode("linger");
        BoxAnswerer boxes;
        StdoutCapture output;
        start_app(true);
        copy_with_xclip("spoken while the owner fails");
        QTRY_COMPARE(say.calls().size(), 1);
        QTRY_VERIFY(speech_running(app));
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));

        OtherClipboardOwner owner({{"UTF8_STRING", "never delivered"}}, answered, options);
        QTRY_VERIFY_WITH_TIMEOUT(access_errors(output).size() >= 1, 5000);
        QElapsedTimer since_first_error;
        since_first_error.start();

        QElapsedTimer escape;
        escape.start();
        QTest::keyClick(app, Qt::Key_Escape);
        QTRY_VERIFY(!speech_running(app));
        QVERIFY2(escape.elapsed() < 1000, qPrintable(QString::number(escape.elapsed())));

        QTRY_VERIFY_WITH_TIMEOUT(access_errors(output).size() >= 3, 15000);
        const QStringList errors = access_errors(output);
        QVERIFY2(errors.size() <= 2 + since_first_error.elapsed() / 500,
                 "more than one log line per iteration");
        for (const QString &line : errors)
            QCOMPARE(line, "Clipboard access error: " + error);
        QCOMPARE(display(), QString("spoken while the owner fails"));

        // Closed while the poller waits for the owner: it ends at once, well inside the 1 s
        // that the owner gets.
        const int asked = owner.requests(last_request);
        QTRY_VERIFY(owner.requests(last_request) > asked);
        QElapsedTimer closing;
        closing.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 5000);
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The poller talks to the display Qt uses, which need not be DISPLAY (`-display :1`).
    void poller_uses_the_display_of_qt() {
        StdoutCapture output;
        saved_display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        start_app(false);
        QProcess xclip;
        xclip.start("xclip", {"-display", saved_display, "-selection", "clipboard", "-i"});
        QVERIFY(xclip.waitForStarted());
        xclip.write("read without DISPLAY");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(display(), QString("read without DISPLAY"), 10000);
        QCOMPARE(access_errors(output), QStringList());
    }

    // Without a connection of its own (here: the X server takes no more clients), the poller
    // says so once and reads through Qt's connection instead.
    void no_x_connection_falls_back_to_qt_clipboard() {
        StdoutCapture output;
        std::vector<xcb_connection_t *> hogs;
        for (;;) {
            xcb_connection_t *hog = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(hog)) {
                xcb_disconnect(hog);
                break;
            }
            hogs.push_back(hog);
            QVERIFY2(hogs.size() < 4096, "the X server takes any number of clients");
        }
        start_app(false);
        QTRY_VERIFY_WITH_TIMEOUT(access_errors(output).size() == 1, 5000);
        QVERIFY2(access_errors(output).first().startsWith(
                     "Clipboard access error: cannot connect to the X server \"" +
                     qgetenv("DISPLAY") + '"'),
                 qPrintable(access_errors(output).first()));
        // Room again for the programs that copy.
        for (int i = 0; i < 8 && !hogs.empty(); ++i) {
            xcb_disconnect(hogs.back());
            hogs.pop_back();
        }
        for (const QString text : {"read through Qt", "and again"}) {
            copy_with_xclip(text.toUtf8());
            QTRY_COMPARE_WITH_TIMEOUT(display(), text, 10000);
        }
        // Not logged again at every period.
        QTest::qWait(1200);
        QCOMPARE(access_errors(output).size(), 1);
        QCOMPARE(monitoring_errors(output), QStringList());
        for (xcb_connection_t *hog : hogs)
            xcb_disconnect(hog);

        QElapsedTimer closing;
        closing.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 5000);
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    }

    // The poller hears of a new owner at once instead of at its next period.
    void copy_is_displayed_quickly() {
        start_app(false);
        for (int copy = 1; copy <= 5; ++copy) {
            const QString text = QString("copy number %1").arg(copy);
            copy_with_xclip(text.toUtf8());
            QElapsedTimer shown;
            shown.start();
            QTRY_COMPARE_WITH_TIMEOUT(display(), text, 5000);
            QVERIFY2(shown.elapsed() < 400, qPrintable(QString::number(shown.elapsed())));
        }
    }

    void idle_clipboard_is_not_read_again() {
        start_app(false);
        const QByteArray big = five_megabytes();
        OtherClipboardOwner owner({{"UTF8_STRING", big}});
        QTRY_VERIFY_WITH_TIMEOUT(display().size() == big.size(), 20000);
        QCOMPARE(owner.requests("UTF8_STRING"), 1);
        const int targets = owner.requests("TARGETS");
        QTest::qWait(2500);
        QCOMPARE(owner.requests("UTF8_STRING"), 1);
        QCOMPARE(owner.requests("TARGETS"), targets);
    }

    void same_text_is_spoken_again_after_clearing() {
        StandInSay say;
        BoxAnswerer boxes;
        StdoutCapture output;
        start_app(true);
        widget<QCheckBox>(app, "clear_clipboard_checkbox")->setChecked(true);
        copy_with_xclip("say it twice");
        QTRY_COMPARE(say.calls().size(), 1);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString());
        // Within a second of the clear the same text would count as a clipboard manager's.
        QTest::qWait(1200);
        copy_with_xclip("say it twice");
        QTRY_COMPARE(say.calls().size(), 2);
        QCOMPARE(say.calls().last().last(), QString("say it twice"));
        QCOMPARE(display(), QString("say it twice"));
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(access_errors(output), QStringList());
    }

    // Text copied in our own window is owned by our UI thread: the poller leaves the read to
    // that thread instead of asking it over X and waiting, so a busy UI thread costs no errors.
    void text_copied_in_the_window_itself_is_taken() {
        StdoutCapture output;
        start_app(false);
        auto *pattern = widget<QLineEdit>(app, "regex_entry");
        pattern->setText("copied in Talmira");
        pattern->selectAll();
        pattern->copy();
        // Busy for longer than an owner gets to answer.
        std::this_thread::sleep_for(1500ms);
        QTRY_COMPARE(display(), QString("copied in Talmira"));
        QCOMPARE(access_errors(output), QStringList());
    }

    // A text above the cap is logged once and not loaded; the next copy is taken as usual.
    void oversized_text_is_logged_and_skipped() {
        StdoutCapture output;
        start_app(false);
        copy_with_xclip("small before");
        QTRY_COMPARE(display(), QString("small before"));
        copy_with_xclip(QByteArray(33 * 1024 * 1024, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(access_errors(output).size() == 1, 20000);
        QCOMPARE(access_errors(output).first(),
                 QString("Clipboard access error: the clipboard text is larger than 32 MB"));
        // Not read again at every period.
        QTest::qWait(1200);
        QCOMPARE(access_errors(output).size(), 1);
        QCOMPARE(display(), QString("small before"));
        copy_with_xclip("small after");
        QTRY_COMPARE(display(), QString("small after"));
    }

    // Only a reply that is text in a type we decode is taken; any other leaves the next text
    // target offered to try, or nothing.
    void only_a_text_reply_is_taken_data() {
        QTest::addColumn<ClipboardOffers>("offers");
        QTest::addColumn<QString>("taken"); // empty: nothing
        QTest::addColumn<QString>("looked_at");
        QTest::newRow("an INTEGER in format 32")
            << ClipboardOffers{{"UTF8_STRING=INTEGER/32", QByteArray("A\0\0\0B\0\0\0", 8)}} << ""
            << "UTF8_STRING";
        QTest::newRow("UTF-8 in format 16")
            << ClipboardOffers{{"UTF8_STRING=UTF8_STRING/16", "abcd"}} << ""
            << "UTF8_STRING";
        QTest::newRow("COMPOUND_TEXT for TEXT")
            << ClipboardOffers{{"TEXT=COMPOUND_TEXT", "caf\xe9"}} << ""
            << "TEXT";
        QTest::newRow("a wrong reply, then STRING")
            << ClipboardOffers{{"UTF8_STRING=INTEGER/32", QByteArray("A\0\0\0", 4)},
                               {"STRING", "caf\xe9 cr\xe8me"}}
            << "café crème"
            << "STRING";
        QTest::newRow("TEXT answered as STRING")
            << ClipboardOffers{{"TEXT=STRING", "caf\xe9"}} << "café"
            << "TEXT";
        QTest::newRow("TEXT answered as UTF8_STRING")
            << ClipboardOffers{{"TEXT=UTF8_STRING", QString("Grüße").toUtf8()}} << "Grüße"
            << "TEXT";
        QTest::newRow("STRING answered as UTF8_STRING")
            << ClipboardOffers{{"STRING=UTF8_STRING", QString("Grüße").toUtf8()}} << "Grüße"
            << "STRING";
    }
    void only_a_text_reply_is_taken() {
        QFETCH(ClipboardOffers, offers);
        QFETCH(QString, taken);
        QFETCH(QString, looked_at);
        StdoutCapture output;
        start_app(false);
        copy_with_xclip("before");
        QTRY_COMPARE(display(), QString("before"));
        {
            OtherClipboardOwner owner(offers);
            if (taken.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(owner.requests(looked_at) > 0, 10000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(display(), taken, 10000);
            // Whatever the poller made of the reply reaches the window before this copy.
            copy_with_xclip("after");
        }
        QTRY_COMPARE(display(), QString("after"));
        QCOMPARE(shown, QStringList{"before"} +
                            (taken.isEmpty() ? QStringList() : QStringList{taken}) +
                            QStringList{"after"});
        QCOMPARE(access_errors(output), QStringList());
    }

    // However the owner before it misbehaves, a copy is taken at once: the poller neither works
    // through a huge list of formats nor waits on an owner whose clipboard has been taken.
    void next_copy_is_taken_at_once_after_a_hostile_owner_data() {
        QTest::addColumn<int>("answered");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("looked_at");
        QTest::newRow("200 000 formats") << -1 << QStringList{"--formats", "200000"} << "TARGETS";
        QTest::newRow("1 000 000 formats")
            << -1 << QStringList{"--formats", "1000000"} << "TARGETS";
        QTest::newRow("an INCR transfer without end")
            << -1 << QStringList{"--endless-incr"} << "UTF8_STRING";
        QTest::newRow("an INCR transfer that stalls")
            << -1 << QStringList{"--stall-incr"} << "UTF8_STRING";
        QTest::newRow("an owner that never answers") << 0 << QStringList() << "TARGETS";
    }
    void next_copy_is_taken_at_once_after_a_hostile_owner() {
        QFETCH(int, answered);
        QFETCH(QStringList, options);
        QFETCH(QString, looked_at);
        StdoutCapture output;
        start_app(false);
        OtherClipboardOwner owner({{"UTF8_STRING", "sixteen bytes..."}}, answered, options);
        QTRY_VERIFY_WITH_TIMEOUT(owner.requests(looked_at) > 0, 20000);
        copy_with_xclip("copied next");
        QElapsedTimer since_copy;
        since_copy.start();
        QTRY_COMPARE_WITH_TIMEOUT(display(), QString("copied next"), 20000);
        QVERIFY2(since_copy.elapsed() < 500, qPrintable(QString::number(since_copy.elapsed())));
        QCOMPARE(access_errors(output), QStringList());
        QCOMPARE(monitoring_errors(output), QStringList());
    }

    // An owner that sends pieces without end, while nobody copies anything else: the transfer
    // ends at the size cap or at its deadline, with one log line, and the same owner is not
    // asked again; the next copy is taken as usual.
    void endless_transfer_is_cut_off_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QString>("error");
        QTest::newRow("large pieces: at the size cap")
            << QByteArray(1024 * 1024, 'x') << "the clipboard text is larger than 32 MB";
        QTest::newRow("small pieces: at the deadline")
            << QByteArray("sixteen bytes...")
            << "the clipboard owner took more than 10 s to send the text";
    }
    void endless_transfer_is_cut_off() {
        QFETCH(QByteArray, piece);
        QFETCH(QString, error);
        StdoutCapture output;
        start_app(false);
        copy_with_xclip("before");
        QTRY_COMPARE(display(), QString("before"));
        OtherClipboardOwner owner({{"UTF8_STRING", piece}}, -1, {"--endless-incr"});
        QTRY_VERIFY_WITH_TIMEOUT(access_errors(output).size() == 1, 30000);
        QCOMPARE(access_errors(output).first(), "Clipboard access error: " + error);
        QTest::qWait(1200);
        QCOMPARE(access_errors(output).size(), 1);
        QCOMPARE(owner.requests("UTF8_STRING"), 1);
        QCOMPARE(display(), QString("before"));
        copy_with_xclip("after");
        QTRY_COMPARE(display(), QString("after"));
        QCOMPARE(monitoring_errors(output), QStringList());
    }

private:
    void start_app(bool auto_speak) {
        app = new TextToSpeechApp;
        widget<QCheckBox>(app, "auto_speak_checkbox")->setChecked(auto_speak);
        // Every text the display shows, in order.
        connect(widget<QPlainTextEdit>(app, "text_area"), &QPlainTextEdit::textChanged, this,
                [this] {
                    if (!display().isEmpty())
                        shown << display();
                });
        QVERIFY(QTest::qWaitForWindowExposed(app));
    }
    QString display() const { return widget<QPlainTextEdit>(app, "text_area")->toPlainText(); }

    QPointer<TextToSpeechApp> app;
    QByteArray saved_display;
    QStringList shown;
};

QTEST_MAIN(X11ClipboardTest)
#include "test_x11_clipboard.moc"
