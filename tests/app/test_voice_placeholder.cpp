// The voice field's placeholder is real grey text that makes way when the field gains focus and
// comes back when the field is left empty.
#include "support/app_test_support.h"

#include <QLineEdit>

using namespace talmira_test;

namespace {

// This is the same text that _speak_text treats as "no voice".
const QString PLACEHOLDER = "System Default";

// Low saturation with a value strictly between 64 and 224 lets neither black nor white pass: black
// (value 0) fails, and a grey of value 128 with saturation 0 passes.
bool is_grey(const QColor &colour) {
    return colour.hsvSaturation() < 30 && colour.value() > 64 && colour.value() < 224;
}

// The palette's Text role is read rather than painted pixels, so the check sees the colour the
// field is set to draw with.
QColor text_colour(const QLineEdit *field) {
    return field->palette().color(QPalette::Text);
}

} // namespace

class VoicePlaceholderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    // A fresh window is made for each test and waited for until it is active, since focus() needs
    // hasFocus to become true.
    void init() {
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
        voice = widget<QLineEdit>(app, "voice_entry");
        rate = widget<QLineEdit>(app, "rate_entry");
    }

    // Waiting until the QPointer is null ensures the window is destroyed before the next init
    // builds another.
    void cleanup() {
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
    }

    // The window has been activated, as a window manager does when it opens.
    void window_opens_showing_the_placeholder() {
        QCOMPARE(voice->text(), PLACEHOLDER);
        QVERIFY2(is_grey(text_colour(voice)), qPrintable(text_colour(voice).name()));
    }

    void focus_clears_the_placeholder() {
        focus(voice);
        QCOMPARE(voice->text(), QString());
        QCOMPARE(text_colour(voice), QColor(Qt::black));
    }

    // What the user leaves in the field decides what it shows afterwards.
    void leaving_the_field_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("grey");
        QTest::newRow("left empty") << QString() << PLACEHOLDER << true;
        QTest::newRow("a voice name") << QString("Alex") << QString("Alex") << false;
        QTest::newRow("spaces only") << QString("   ") << QString("   ") << false;
        QTest::newRow("surrounding spaces") << QString(" Anna ") << QString(" Anna ") << false;
        // The placeholder text typed by hand stays black when left, unlike the real placeholder.
        QTest::newRow("the placeholder typed")
            << QString("System Default") << QString("System Default") << false;
    }

    void leaving_the_field() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, grey);
        focus(voice);
        // An empty typed value clicks no keys, which leaves the field empty.
        QTest::keyClicks(voice, typed);
        // Moving focus to the rate field is what makes the voice field lose focus.
        focus(rate);
        QCOMPARE(voice->text(), shown);
        if (grey)
            QVERIFY2(is_grey(text_colour(voice)), qPrintable(text_colour(voice).name()));
        else
            QCOMPARE(text_colour(voice), QColor(Qt::black));
    }

    void typed_text_survives_coming_back() {
        focus(voice);
        QTest::keyClicks(voice, "Alex");
        focus(rate);
        focus(voice);
        QCOMPARE(voice->text(), QString("Alex"));
        QCOMPARE(text_colour(voice), QColor(Qt::black));
    }

    // Only the exact placeholder makes way, so a typed "System Default" goes on focus like it.
    void typed_placeholder_is_cleared_on_coming_back() {
        focus(voice);
        QTest::keyClicks(voice, PLACEHOLDER);
        focus(rate);
        focus(voice);
        QCOMPARE(voice->text(), QString());
    }

    // Three visits check that the swap repeats each time rather than happening once.
    void placeholder_returns_after_every_empty_visit() {
        for (int visit = 0; visit < 3; ++visit) {
            focus(voice);
            QCOMPARE(voice->text(), QString());
            focus(rate);
            QCOMPARE(voice->text(), PLACEHOLDER);
            QVERIFY(is_grey(text_colour(voice)));
        }
    }

private:
    // A focus change may arrive later, so QTRY_VERIFY polls until it holds.
    static void focus(QWidget *field) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
    }

    // initTestCase makes this directory current, so files the app writes relative to the working
    // directory land in it.
    QTemporaryDir work_dir;
    QPointer<TextToSpeechApp> app;
    QLineEdit *voice = nullptr;
    QLineEdit *rate = nullptr;
};

QTEST_MAIN(VoicePlaceholderTest)
#include "test_voice_placeholder.moc"
