// The voice field offers the voices `say -v '?'` lists, read in the background once the window
// runs, and stays a free text field with its grey placeholder; without a usable list it offers
// nothing and logs nothing.
#include "support/app_test_support.h"
#include "support/stdout_capture.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

#include <sys/stat.h>

using namespace talmira_test;

namespace {

const QByteArray VOICES = "Bad News            en_US    # The light you see at the end of the "
                          "tunnel is the headlamp of a fast approaching train.\n"
                          "de                   de       # German\n"
                          "en                   en_GB    # English (Great Britain)\n"
                          "en-GB-x-rp           en_GB    # English (Received Pronunciation)\n"
                          "en-US                en_US    # English (America)\n";

bool is_grey(const QColor &colour) {
    return colour.hsvSaturation() < 30 && colour.value() > 64 && colour.value() < 224;
}

QStringList offered(QCompleter *completer) {
    QStringList names;
    for (int row = 0; row < completer->completionCount(); ++row) {
        completer->setCurrentRow(row);
        names << completer->currentCompletion();
    }
    return names;
}

bool voice_list_read() {
    return !qApp->findChild<QProcess *>("voice_list_process");
}

} // namespace

class VoiceCompleterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
        QFile voices(work_dir.filePath("voices"));
        QVERIFY(voices.open(QIODevice::WriteOnly));
        voices.write(VOICES);
    }

    void cleanup() {
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        qunsetenv("TALMIRA_TEST_SAY_VOICES");
    }

    void offers_the_listed_voices_as_the_user_types() {
        StandInSay say;
        qputenv("TALMIRA_TEST_SAY_VOICES", work_dir.filePath("voices").toLocal8Bit());
        open_window();
        QTRY_COMPARE(completer()->model()->rowCount(), 5);
        // The placeholder is set, not typed: it brings up nothing and stays grey.
        QCOMPARE(voice->text(), QString("System Default"));
        QVERIFY(is_grey(voice->palette().color(QPalette::Text)));
        QVERIFY(!completer()->popup()->isVisible());

        focus(voice);
        QTest::keyClicks(voice, "en");
        QTRY_VERIFY(completer()->popup()->isVisible());
        QCOMPARE(offered(completer()), (QStringList{"en", "en-GB-x-rp", "en-US"}));
        QCOMPARE(voice->text(), QString("en"));
        QCOMPARE(voice->palette().color(QPalette::Text), QColor(Qt::black));

        // A name with a space is offered whole, and choosing it puts it in the field.
        voice->clear();
        QTest::keyClicks(voice, "bad");
        QTRY_COMPARE(offered(completer()), QStringList{"Bad News"});
        QTRY_VERIFY(completer()->popup()->isVisible());
        QTest::keyClick(completer()->popup(), Qt::Key_Down);
        QTest::keyClick(completer()->popup(), Qt::Key_Return);
        QTRY_VERIFY(!completer()->popup()->isVisible());
        QCOMPARE(voice->text(), QString("Bad News"));

        // Still free text: a name not listed stays, and leaving the field empty brings back the
        // placeholder without a pop-up.
        voice->clear();
        QTest::keyClicks(voice, "Zarvox");
        QVERIFY(!completer()->popup()->isVisible());
        QCOMPARE(voice->text(), QString("Zarvox"));
        voice->clear();
        focus(widget<QLineEdit>(app, "rate_entry"));
        QCOMPARE(voice->text(), QString("System Default"));
        QVERIFY(is_grey(voice->palette().color(QPalette::Text)));
        QVERIFY(!completer()->popup()->isVisible());
    }

    // No say, a say whose list fails, a list in another shape.
    void offers_nothing_without_a_usable_list_data() {
        QTest::addColumn<bool>("with_say");
        QTest::addColumn<QByteArray>("listing");
        QTest::newRow("no say") << false << QByteArray();
        QTest::newRow("say -v '?' fails") << true << QByteArray();
        QTest::newRow("an unparsable list") << true << QByteArray("Voices:\n  Alex\n  Fred\n");
    }

    void offers_nothing_without_a_usable_list() {
        QFETCH(bool, with_say);
        QFETCH(QByteArray, listing);
        std::optional<StandInSay> say;
        if (with_say)
            say.emplace();
        if (!listing.isEmpty()) {
            QFile voices(work_dir.filePath("other-voices"));
            QVERIFY(voices.open(QIODevice::WriteOnly));
            voices.write(listing);
            qputenv("TALMIRA_TEST_SAY_VOICES", voices.fileName().toLocal8Bit());
        }
        StdoutCapture output;
        open_window();
        QTRY_VERIFY_WITH_TIMEOUT(voice_list_read(), 10000);
        QCOMPARE(completer()->model()->rowCount(), 0);
        focus(voice);
        QTest::keyClicks(voice, "a");
        QVERIFY(!completer()->popup()->isVisible());
        QCOMPARE(voice->text(), QString("a"));
        for (const QString &line : output.lines())
            QVERIFY2(line.startsWith("Error checking for updates: "), qPrintable(line));
    }

    // A list that never ends holds up neither the window nor its closing: the window opens,
    // and closing it ends the listing say.
    void a_hanging_list_holds_up_nothing() {
        StandInSay say;
        // cat of a pipe that nobody writes to waits for ever.
        const QByteArray fifo = work_dir.filePath("hanging-voices").toLocal8Bit();
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        qputenv("TALMIRA_TEST_SAY_VOICES", fifo);
        open_window();
        QVERIFY(!voice_list_read());
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QVERIFY(voice_list_read());
    }

    // Last, since the copy stays on the clipboard for the windows that follow.
    // Escape is the window's key to stop speech, also while the pop-up shows (the pop-up stays
    // open: the window's binding takes the key before the pop-up would).
    void escape_in_the_pop_up_stops_speech() {
        StandInSay say;
        qputenv("TALMIRA_TEST_SAY_VOICES", work_dir.filePath("voices").toLocal8Bit());
        BoxAnswerer boxes;
        open_window();
        QTRY_COMPARE(completer()->model()->rowCount(), 5);
        StandInSay::set_mode("linger");
        copy_with_xclip("A text read for a long time");
        QTRY_COMPARE_WITH_TIMEOUT(say.calls().size(), 1, 20000);

        focus(voice);
        QTest::keyClicks(voice, "en");
        QTRY_VERIFY(completer()->popup()->isVisible());
        QTest::keyClick(completer()->popup(), Qt::Key_Escape);
        QCOMPARE(voice->text(), QString("en"));
        // Closing asks no question when no speech runs.
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QCOMPARE(boxes.seen.size(), 0);
    }

private:
    void open_window() {
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
        voice = widget<QLineEdit>(app, "voice_entry");
    }
    QCompleter *completer() const { return voice->completer(); }
    static void focus(QWidget *field) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
    }

    QTemporaryDir work_dir;
    QPointer<TextToSpeechApp> app;
    QLineEdit *voice = nullptr;
};

QTEST_MAIN(VoiceCompleterTest)
#include "test_voice_completer.moc"
