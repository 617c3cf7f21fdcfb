// The clipboard poller, driven by other programs owning the X11 clipboard: which changes it
// accepts, and that an accepted text is shown and, with auto-speak ticked, spoken.
//
// A change that must be ignored is offered by the clipboard_owner helper, which reports the
// requests it receives, so the test knows the poller has looked. A text copied afterwards then
// proves that everything the poller did with the ignored change has reached the window.
#include "helpers/other_clipboard_owner.h"
#include "support/app_test_support.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QPlainTextEdit>

using namespace talmira_test;

namespace {

const QString FIRST = "first words";
const QString LAST = "last words";

QByteArray small_png() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class ClipboardPollerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
        // A copy's speech may still run when a test closes the window.
        boxes.answer("Confirm Exit", QMessageBox::Yes);
    }

    // Every test starts from an empty clipboard and a stand-in `say` that has spoken nothing.
    void init() {
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().isEmpty());
        say.emplace();
        shown.clear();
    }

    void cleanup() {
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        say.reset();
    }

    void text_on_the_clipboard_at_start_is_taken() {
        copy_with_xclip("there before the window");
        start_app();
        QTRY_COMPARE_WITH_TIMEOUT(display()->toPlainText(), QString("there before the window"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(spoken(), QStringList{"there before the window"}, 10000);
    }

    void new_copy_is_shown_promptly_and_spoken() {
        start_app();
        copy_with_xclip("hello there");
        // Noticed within about half a second; the bound leaves room for a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(display()->toPlainText(), QString("hello there"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(say->calls().size(), 1, 10000);
        QCOMPARE(say->calls().first(), (QStringList{"say", "-r", "175", "--", "hello there"}));
    }

    void changes_that_are_taken_data() {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QStringList>("spoken_then");
        QTest::newRow("another text") << "second words" << QStringList{"second words"};
        QTest::newRow("only the case differs") << "First words" << QStringList{"First words"};
        // Compared untrimmed; the speech itself is trimmed.
        QTest::newRow("a trailing space more") << "first words " << QStringList{FIRST};
        QTest::newRow("white space only") << " \t\n " << QStringList{};
        QTest::newRow("lines and non-ASCII")
            << "Zeile eins\nGrüße – ✓ 你好" << QStringList{"Zeile eins\nGrüße – ✓ 你好"};
    }

    void changes_that_are_taken() {
        QFETCH(QString, copied);
        QFETCH(QStringList, spoken_then);
        start_app();
        copy_and_wait(FIRST);
        copy_with_xclip(copied.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(display()->toPlainText(), copied, 10000);
        copy_and_wait(LAST);
        QCOMPARE(shown, (QStringList{FIRST, copied, LAST}));
        QCOMPARE(spoken(), QStringList{FIRST} + spoken_then + QStringList{LAST});
    }

    void changes_that_are_ignored_data() {
        QTest::addColumn<ClipboardOffers>("offers");
        QTest::addColumn<QString>("looked_at");
        QTest::newRow("the same text again")
            << ClipboardOffers{{"UTF8_STRING", FIRST.toUtf8()}} << "UTF8_STRING";
        QTest::newRow("empty text") << ClipboardOffers{{"UTF8_STRING", ""}} << "UTF8_STRING";
        QTest::newRow("an image only") << ClipboardOffers{{"image/png", small_png()}} << "";
        // Password managers mark what they copy; the mark's value varies between them.
        for (const QByteArray hint : {"secret", "1"})
            QTest::addRow("a password marked '%s'", hint.constData())
                << ClipboardOffers{{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", hint}}
                << "";
    }

    // An ignored change leaves the display, the speech and the change detection as they were:
    // the text before it, offered again afterwards, is still not taken as new.
    void changes_that_are_ignored() {
        QFETCH(ClipboardOffers, offers);
        QFETCH(QString, looked_at);
        start_app();
        copy_and_wait(FIRST);
        {
            OtherClipboardOwner change(offers);
            QTRY_VERIFY_WITH_TIMEOUT(change.requests(looked_at) > 0, 10000);
            OtherClipboardOwner again({{"UTF8_STRING", FIRST.toUtf8()}});
            QTRY_VERIFY_WITH_TIMEOUT(again.requests("UTF8_STRING") > 0, 10000);
            copy_and_wait(LAST);
        }
        QCOMPARE(shown, (QStringList{FIRST, LAST}));
        QCOMPARE(spoken(), (QStringList{FIRST, LAST}));
    }

    void password_is_never_shown_even_first() {
        OtherClipboardOwner secret(
            {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "1"}});
        start_app();
        QTRY_VERIFY_WITH_TIMEOUT(secret.requests() > 0, 10000);
        copy_and_wait(LAST);
        QCOMPARE(shown, QStringList{LAST});
        QCOMPARE(spoken(), QStringList{LAST});
    }

    void unticked_auto_speak_still_shows_copies() {
        start_app();
        auto *auto_speak = widget<QCheckBox>(app, "auto_speak_checkbox");
        QTest::mouseClick(auto_speak, Qt::LeftButton);
        QVERIFY(!auto_speak->isChecked());
        for (const QString text : {"not spoken", "not spoken either"}) {
            copy_with_xclip(text.toUtf8());
            QTRY_COMPARE_WITH_TIMEOUT(display()->toPlainText(), text, 10000);
        }
        QTest::mouseClick(auto_speak, Qt::LeftButton);
        QVERIFY(auto_speak->isChecked());
        copy_and_wait(LAST);
        QCOMPARE(spoken(), QStringList{LAST});
    }

private:
    void start_app() {
        app = new TextToSpeechApp;
        // Every text the display shows, in order, as the user saw it.
        connect(display(), &QPlainTextEdit::textChanged, this, [this] {
            if (!display()->toPlainText().isEmpty())
                shown << display()->toPlainText();
        });
        QVERIFY(QTest::qWaitForWindowExposed(app));
    }

    QPlainTextEdit *display() const { return widget<QPlainTextEdit>(app, "text_area"); }

    // The texts `say` was asked to speak.
    QStringList spoken() const {
        QStringList texts;
        for (const QStringList &call : say->calls())
            texts << call.last();
        return texts;
    }

    void copy_and_wait(const QString &text) {
        copy_with_xclip(text.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(display()->toPlainText(), text, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(text.trimmed()), 10000);
    }

    QTemporaryDir work_dir;
    std::optional<StandInSay> say;
    BoxAnswerer boxes;
    QPointer<TextToSpeechApp> app;
    QStringList shown;
};

QTEST_MAIN(ClipboardPollerTest)
#include "test_clipboard_poller.moc"
