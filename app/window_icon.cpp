#include "app/text_to_speech_app.h"

#include <QApplication>
#include <QIcon>

// The sizes title bar, task bar and switcher pick from, up to 256 for their large views on dense
// screens. On X11 every size is decoded and sent to the X server as the window opens, and 512 px
// alone would be a megabyte and most of the icon's start-up time: that one is for the macOS Dock.
// Set for the whole application, so the message boxes carry it too.
void TextToSpeechApp::_set_window_icon() {
    QIcon icon;
    QList<int> sizes = {16, 24, 32, 48, 64, 128, 256};
#ifdef Q_OS_MACOS
    sizes.append(512);
#endif
    for (const int size : sizes)
        icon.addFile(QString(":/icons/talmira-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
