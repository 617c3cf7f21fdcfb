#include "app/text_to_speech_app.h"

#include <QGuiApplication>

// After Qt's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

// The name of the display Qt is connected to, which need not be DISPLAY (`-display :1`); empty
// when Qt does not say.
QByteArray TextToSpeechApp::_x11_display_name() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    return display ? QByteArray(XDisplayString(display)) : QByteArray();
}
