#include "app/text_to_speech_app.h"

#include <QApplication>
#include <QIcon>

// Every size the icon was drawn at, so that title bar, task bar and switcher each pick a sharp
// one. Set for the whole application, so the message boxes carry it too.
void TextToSpeechApp::_set_window_icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QString(":/icons/talmira-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
