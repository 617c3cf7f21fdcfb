#include "app/text_to_speech_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("talmira");
    QApplication::setApplicationDisplayName("Talmira");
    // Names the installed menu entry, where Wayland compositors find the icon.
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
