/*
 * Checks, table by table, which Qt platform TextToSpeechApp::_choose_qt_platform returns and which
 * log line it gives. Each row supplies the session's Wayland and X display names, the user's own
 * platform setting and whether data-control is offered. It expects back a platform, where empty
 * means nothing is forced, and the start of a log line. Across the rows, only a Wayland session
 * with an X display, no data-control and no user setting gets "xcb". The limited-watching line is
 * expected whenever the program would stay on Wayland without data-control.
 */
#include "app/text_to_speech_app.h"

#include <QtTest>

// The platform main gives Qt, from the session's environment and what its compositor offers.
class QtPlatformChoiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chooses_platform_data();
    void chooses_platform();
};

void QtPlatformChoiceTest::chooses_platform_data() {
    QTest::addColumn<QByteArray>("wayland_display");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("qt_qpa_platform");
    QTest::addColumn<bool>("data_control");
    QTest::addColumn<QByteArray>("platform"); // empty: Qt's own choice
    // The start of the log line, or empty for none.
    QTest::addColumn<QString>("log_line");

    // Only the start of this text is compared, so the rest of the line may change without breaking
    // the rows that expect it.
    const QString limited = "Clipboard watching limited: copies made in other programs are seen "
                            "only while Talmira's window has focus";
    QTest::newRow("X11 session") << QByteArray() << QByteArray(":0") << QByteArray() << false
                                 << QByteArray() << QString();
    QTest::newRow("no display at all, offscreen")
        << QByteArray() << QByteArray() << QByteArray("offscreen") << false << QByteArray()
        << QString();
    // With data-control offered, the expected platform is empty whether or not an X display
    // exists, and nothing is logged.
    QTest::newRow("KDE or sway with Xwayland") << QByteArray("wayland-0") << QByteArray(":0")
                                               << QByteArray() << true << QByteArray() << QString();
    QTest::newRow("KDE or sway, no Xwayland") << QByteArray("wayland-0") << QByteArray()
                                              << QByteArray() << true << QByteArray() << QString();
    QTest::newRow("data-control, user asks for xcb")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb") << true << QByteArray()
        << QString();
    // The one row that expects a forced platform: an X display to fall back on, no data-control
    // and no setting of the user's.
    QTest::newRow("GNOME with Xwayland") << QByteArray("wayland-0") << QByteArray(":0")
                                         << QByteArray() << false << QByteArray("xcb") << QString();
    // A setting of the user's is never overridden: the expected platform stays empty, and no log
    // line follows because the setting already means X.
    QTest::newRow("GNOME, user asks for xcb")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb") << false << QByteArray()
        << QString();
    QTest::newRow("GNOME, user asks for wayland")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("wayland") << false
        << QByteArray() << limited;
    // The first entry of a semicolon list decides. Here "wayland-egl;xcb" counts as asking for
    // Wayland and is logged, while "xcb;wayland" below is not.
    QTest::newRow("GNOME, user's list starts with wayland")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("wayland-egl;xcb") << false
        << QByteArray() << limited;
    QTest::newRow("GNOME, user's list starts with xcb")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb;wayland") << false
        << QByteArray() << QString();
    // Without an X display there is nothing to switch to, so nothing is forced, but the limitation
    // is still logged.
    QTest::newRow("no data-control, no Xwayland")
        << QByteArray("wayland-0") << QByteArray() << QByteArray() << false << QByteArray()
        << limited;
    QTest::newRow("no data-control, no Xwayland, user asks for wayland")
        << QByteArray("wayland-0") << QByteArray() << QByteArray("wayland") << false << QByteArray()
        << limited;
    // "offscreen" expects no log line even though data-control is absent.
    QTest::newRow("Wayland session, offscreen tests")
        << QByteArray("wayland-0") << QByteArray() << QByteArray("offscreen") << false
        << QByteArray() << QString();
}

void QtPlatformChoiceTest::chooses_platform() {
    QFETCH(QByteArray, wayland_display);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, qt_qpa_platform);
    QFETCH(bool, data_control);
    QFETCH(QByteArray, platform);
    QFETCH(QString, log_line);
    const TextToSpeechApp::QtPlatformChoice choice = TextToSpeechApp::_choose_qt_platform(
        wayland_display, display, qt_qpa_platform, data_control);
    QCOMPARE(choice.platform, platform);
    // An empty expected line is checked exactly, because startsWith with an empty prefix would
    // accept any line.
    if (log_line.isEmpty())
        QCOMPARE(choice.log_line, QString());
    else
        QVERIFY2(choice.log_line.startsWith(log_line), qPrintable(choice.log_line));
}

QTEST_APPLESS_MAIN(QtPlatformChoiceTest)
#include "test_qt_platform_choice.moc"
