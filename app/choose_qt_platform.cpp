#include "app/text_to_speech_app.h"

// Wayland shows a copy only to the window with keyboard focus. Talmira hears copies made in
// other programs through data-control where the compositor offers it (its own connection, on
// any platform), else through the X clipboard of Xwayland, which needs Qt on xcb. The user's
// own QT_QPA_PLATFORM is kept.
TextToSpeechApp::QtPlatformChoice
TextToSpeechApp::_choose_qt_platform(const QByteArray &wayland_display, const QByteArray &display,
                                     const QByteArray &qt_qpa_platform, bool data_control) {
    if (wayland_display.isEmpty() || data_control)
        return {};
    const QString limited = "Clipboard watching limited: copies made in other programs are seen "
                            "only while Talmira's window has focus, because the Wayland "
                            "compositor offers no data-control";
    if (qt_qpa_platform.isEmpty()) {
        if (!display.isEmpty())
            return {"xcb", {}};
        return {{},
                limited + "; start Talmira where Xwayland runs (DISPLAY set), or on a compositor "
                          "with data-control (KDE Plasma, sway)"};
    }
    // A list such as "wayland;xcb" is tried in order.
    if (!qt_qpa_platform.split(';').first().trimmed().startsWith("wayland"))
        return {};
    if (!display.isEmpty())
        return {{},
                limited + " and QT_QPA_PLATFORM asks for wayland; unset QT_QPA_PLATFORM to "
                          "read copies through Xwayland"};
    return {{},
            limited + "; start Talmira where Xwayland runs (DISPLAY set), or on a compositor "
                      "with data-control (KDE Plasma, sway)"};
}
