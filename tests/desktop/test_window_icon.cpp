// The window carries Talmira's own icon at the sizes title bars, task bars and switchers use
// (not the large ones, which are for the macOS Dock), and so do the message boxes.
#include "support/app_test_support.h"

#include <QIcon>

using namespace talmira_test;

class WindowIconTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void window_and_boxes_carry_the_icon() {
        QApplication::setQuitOnLastWindowClosed(false);
        QTemporaryDir work_dir;
        QVERIFY(QDir::setCurrent(work_dir.path()));
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        const QList<QSize> expected = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
        QCOMPARE(app->windowIcon().availableSizes(), expected);
        QVERIFY(!app->windowIcon().pixmap(48).isNull());
        {
            QMessageBox box(app);
            QCOMPARE(box.windowIcon().availableSizes(), expected);
        }
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
    }
};

QTEST_MAIN(WindowIconTest)
#include "test_window_icon.moc"
