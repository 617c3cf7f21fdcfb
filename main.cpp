#include "app/text_to_speech_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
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
