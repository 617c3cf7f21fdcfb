#include "app/text_to_speech_app.h"

#include <QApplication>
#include <QIcon>

// The sizes title bars, task bars and switchers pick from. Every size is decoded as it is
// added and, on X11, sent to the X server as the window opens: 128 and 256 px were 80 % of the
// pixels and a third of start-up's own work, for views that take the menu entry's themed icon
// (installed at every size) wherever the window is matched to it. The large sizes are for the
// macOS Dock. Set for the whole application, so the message boxes carry it too.
void TextToSpeechApp::_set_window_icon() {
    QIcon icon;
    QList<int> sizes = {16, 24, 32, 48, 64};
#ifdef Q_OS_MACOS
    sizes.append({128, 256, 512});
#endif
    for (const int size : sizes)
        icon.addFile(QString(":/icons/talmira-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
