// Finds a program's top-level window by its exact title and acts on it as a window manager
// would, for tests that drive a built program from outside.
//
//   x11_window geometry TITLE   waits for the window to be shown, prints WIDTHxHEIGHT
//   x11_window close TITLE      sends it WM_DELETE_WINDOW, the close request of a title bar
//   x11_window focused TITLE    prints yes when it has the X input focus, no otherwise
//
// Waits up to 30 seconds for the window; exits 1 if it never appears.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string text_property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type) {
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

bool viewable(xcb_connection_t *connection, xcb_window_t window) {
    Owned<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Without a window manager the program's top-level windows are children of the root; a window
// manager (Xwayland's, in a Wayland compositor) puts each into a frame of its own, one level down.
xcb_window_t find_window(xcb_connection_t *connection, xcb_window_t root, const std::string &title,
                         int depth = 1) {
    const xcb_atom_t net_wm_name = intern(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8_string = intern(connection, "UTF8_STRING");
    Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::string name = text_property(connection, children[i], net_wm_name, utf8_string);
        if (name.empty())
            name = text_property(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (name == title && viewable(connection, children[i]))
            return children[i];
        if (depth > 0)
            if (const xcb_window_t found = find_window(connection, children[i], title, depth - 1))
                return found;
    }
    return XCB_WINDOW_NONE;
}

// Checked, so that the server has handled the request before this program disconnects: an
// unchecked one written just before the disconnect is sometimes dropped.
bool send_close_request(xcb_connection_t *connection, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = intern(connection, "WM_PROTOCOLS");
    message.data.data32[0] = intern(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    Owned<xcb_generic_error_t> error(xcb_request_check(connection, cookie), &std::free);
    if (error)
        std::fprintf(stderr, "the close request failed with X error %d\n", error->error_code);
    return !error;
}

} // namespace

int main(int argc, char **argv) {
    const std::string action = argc == 3 ? argv[1] : "";
    if (action != "geometry" && action != "close" && action != "focused") {
        std::fprintf(stderr, "usage: %s geometry|close|focused TITLE\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t window = XCB_WINDOW_NONE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((window = find_window(connection, root, argv[2])) == XCB_WINDOW_NONE) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no window titled \"%s\" appeared\n", argv[2]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool done = true;
    if (action == "close") {
        done = send_close_request(connection, window);
    } else if (action == "focused") {
        Owned<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
            &std::free);
        done = focus != nullptr;
        if (done)
            std::printf("%s\n", focus->focus == window ? "yes" : "no");
    } else {
        Owned<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
            &std::free);
        done = geometry != nullptr;
        if (done)
            std::printf("%ux%u\n", unsigned(geometry->width), unsigned(geometry->height));
    }
    xcb_disconnect(connection);
    return done ? 0 : 1;
}
