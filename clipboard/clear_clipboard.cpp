#include "app/text_to_speech_app.h"

#include <QClipboard>
#include <QGuiApplication>

#ifdef TALMIRA_X11_CLIPBOARD
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Qt claims the X11 clipboard at the last server time its event loop has seen, and the server
// ignores a claim older than the copy just spoken, whose owner-change event may still be queued.
// Giving the clipboard up at the server's current time always takes, and leaves it empty.
std::optional<QString> give_up_x11_clipboard() {
    const QString refused = "the X server refused to give up the clipboard";
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return refused;
    const char *name = "CLIPBOARD";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    if (!atom)
        return refused;
    if (xcb_generic_error_t *error = xcb_request_check(
            connection,
            xcb_set_selection_owner_checked(connection, XCB_NONE, atom->atom, XCB_CURRENT_TIME))) {
        std::free(error);
        return refused;
    }
    return std::nullopt;
}

} // namespace
#endif

// Empties the clipboard; returns the description of a failure.
std::optional<QString> TextToSpeechApp::_clear_clipboard() {
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    if (clipboard_poller->wayland_clipboard_wakeup_fd >= 0)
        return _clear_wayland_clipboard();
#endif
#ifdef TALMIRA_X11_CLIPBOARD
    if (QGuiApplication::platformName() == "xcb")
        return give_up_x11_clipboard();
#endif
    QGuiApplication::clipboard()->setText(QString());
    return std::nullopt;
}
