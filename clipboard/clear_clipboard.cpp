#include "app/text_to_speech_app.h"

#include <QClipboard>
#include <QGuiApplication>

#ifdef TALMIRA_X11_CLIPBOARD
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The clipboard is given up at the time its owner took it, when the poller knows it: the server
// then refuses when a newer owner has taken it since (a copy made after the one just spoken),
// and that copy stands. When the time is not known (the text was there before the poller
// started), at the server's current time: Qt's own claims use the last time its event loop has
// seen, which the server may find too old.
std::optional<QString> give_up_x11_clipboard(xcb_timestamp_t taken_at) {
    const QString refused = "the X server refused to give up the clipboard";
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return refused;
    const char *name = "CLIPBOARD";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    if (!atom)
        return refused;
    if (xcb_generic_error_t *error =
            xcb_request_check(connection, xcb_set_selection_owner_checked(connection, XCB_NONE,
                                                                          atom->atom, taken_at))) {
        std::free(error);
        return refused;
    }
    return std::nullopt;
}

} // namespace
#endif

// Empties the clipboard, unless a newer copy has taken it; returns the description of a failure.
std::optional<QString> TextToSpeechApp::_clear_clipboard() {
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    if (clipboard_poller->wayland_clipboard_wakeup_fd >= 0)
        return _clear_wayland_clipboard();
#endif
#ifdef TALMIRA_X11_CLIPBOARD
    if (QGuiApplication::platformName() == "xcb") {
        return give_up_x11_clipboard(xcb_timestamp_t(displayed_selection));
    }
#endif
    QGuiApplication::clipboard()->setText(QString());
    return std::nullopt;
}
