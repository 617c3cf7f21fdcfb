#include "app/text_to_speech_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // The platform is fixed when the application is made, so the session is looked at first.
    const QByteArray wayland_display = qgetenv("WAYLAND_DISPLAY");
    bool data_control = false;
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    data_control = !wayland_display.isEmpty() && TextToSpeechApp::_wayland_offers_data_control();
#endif
    const TextToSpeechApp::QtPlatformChoice choice = TextToSpeechApp::_choose_qt_platform(
        wayland_display, qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM"), data_control);
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    if (!choice.log_line.isEmpty())
        TextToSpeechApp::_log_line(choice.log_line);

    QApplication application(argc, argv);
    // The name gives the windows their class "talmira" (StartupWMClass of the menu entry); the
    // desktop file name is where Wayland compositors find the icon. No display name: Qt would
    // append it to the title of every box ("Busy — Talmira").
    QApplication::setApplicationName("talmira");
    QGuiApplication::setDesktopFileName("org.talmira.Talmira");
    // Boxes may be the only window on screen (the update question at start-up); the program
    // ends when the main window is destroyed, not when some last window closes.
    application.setQuitOnLastWindowClosed(false);
    auto *window = new TextToSpeechApp;
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    application.exec();
    return 0;
}
