#include "support/app_test_support.h"

#include <QPlainTextEdit>

using namespace talmira_test;

class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void copied_text_is_displayed() {
        StandInSay say;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        QCOMPARE(app->windowTitle(), QString("Talmira"));
        copy_with_xclip("hello there");
        auto *display = widget<QPlainTextEdit>(app, "text_area");
        QTRY_COMPARE_WITH_TIMEOUT(display->toPlainText(), QString("hello there"), 2000);
        QTRY_COMPARE(say.calls().size(), 1);
        QCOMPARE(say.calls().first(), (QStringList{"say", "-r", "175", "--", "hello there"}));
        app->close();
        QTRY_VERIFY(app.isNull());
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
