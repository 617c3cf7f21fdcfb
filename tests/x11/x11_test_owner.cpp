// A clipboard owner for tests. It owns the CLIPBOARD selection with the text read from standard
// input, prints "owned" once it owns it and "request NAME" for every conversion asked of it, and
// ends when another program takes the clipboard.
//   --target NAME   offer the text as NAME (may be repeated; UTF8_STRING when none is given)
//   --hint          also offer x-kde-passwordManagerHint, as password managers do for secrets
//   --hang          never answer, like a frozen program
//   --stall-incr    announce every text as an INCR transfer and never send it
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set once in main before atom or atom_name is called; both helpers read it rather than take it as
// a parameter.
xcb_connection_t *connection = nullptr;

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};

// Interns the name, creating the atom if the server lacks it (only_if_exists is 0), and ends the
// process on failure, since every later step needs the atom.
xcb_atom_t atom(const std::string &name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.c_str()),
        nullptr));
    if (!reply) {
        std::cerr << "x11_test_owner: cannot intern " << name << '\n';
        std::exit(1);
    }
    return reply->atom;
}

// Returns "?" when the server gives no reply, so the "request" line is still printed.
std::string atom_name(xcb_atom_t atom) {
    std::unique_ptr<xcb_get_atom_name_reply_t, FreeDeleter> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return "?";
    return {xcb_get_atom_name_name(reply.get()),
            std::size_t(xcb_get_atom_name_name_length(reply.get()))};
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> target_names;
    bool hint = false;
    bool hang = false;
    bool stall_incr = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A trailing "--target" with no name after it falls through to the unknown-argument branch
        // and exits with status 2.
        if (argument == "--target" && i + 1 < argc)
            target_names.push_back(argv[++i]);
        else if (argument == "--hint")
            hint = true;
        else if (argument == "--hang")
            hang = true;
        else if (argument == "--stall-incr")
            stall_incr = true;
        else {
            std::cerr << "x11_test_owner: unknown argument " << argument << '\n';
            return 2;
        }
    }
    if (target_names.empty())
        target_names.push_back("UTF8_STRING");
    // Reads standard input to its end before connecting, so the clipboard is taken only once the
    // whole text is known; empty input offers an empty text.
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});

    int screen_number = 0;
    connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        std::cerr << "x11_test_owner: cannot connect to the X server\n";
        return 1;
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // xcb_connect reports which screen the display names; the roots iterator is advanced that many
    // times to reach its root window.
    for (; screen_number > 0; --screen_number)
        xcb_screen_next(&screen);
    const xcb_window_t window = xcb_generate_id(connection);
    // A 1x1 input-only window that is never mapped; it serves only as the selection owner and as
    // the target of selection events.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets_atom = atom("TARGETS");
    const xcb_atom_t incr = atom("INCR");
    const xcb_atom_t hint_atom = atom("x-kde-passwordManagerHint");
    std::vector<xcb_atom_t> text_targets;
    for (const std::string &name : target_names)
        text_targets.push_back(atom(name));
    // TARGETS always comes first, then the text targets in command-line order, then the hint; for
    // example, "--target STRING --hint" offers TARGETS, STRING and x-kde-passwordManagerHint.
    std::vector<xcb_atom_t> offered = {targets_atom};
    offered.insert(offered.end(), text_targets.begin(), text_targets.end());
    if (hint)
        offered.push_back(hint_atom);

    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    // The server can refuse ownership, so the owner is read back instead of assuming the set
    // succeeded.
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard),
                                      nullptr));
    if (!owner || owner->owner != window) {
        std::cerr << "x11_test_owner: cannot own the clipboard\n";
        return 1;
    }
    // Printed and flushed only after ownership is confirmed, so a test waiting on this line knows
    // the clipboard is held.
    std::printf("owned\n");
    std::fflush(stdout);

    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The high bit marks events delivered through SendEvent; masking it lets such events match
        // the same kinds.
        const std::uint8_t kind = event->response_type & ~0x80;
        // Losing the clipboard is the normal end, exit status 0.
        if (kind == XCB_SELECTION_CLEAR)
            return 0;
        if (kind != XCB_SELECTION_REQUEST) {
            std::free(event);
            continue;
        }
        // Copied out before the event is freed, because its fields are used below.
        const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
        std::free(event);
        std::printf("request %s\n", atom_name(request.target).c_str());
        std::fflush(stdout);
        // No SelectionNotify is ever sent, so the requestor waits until its own time-out.
        if (hang)
            continue;

        // Clients older than ICCCM 2 name no property: the target serves as one.
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const bool text_target = std::find(text_targets.begin(), text_targets.end(),
                                           request.target) != text_targets.end();
        if (request.target == targets_atom) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, std::uint32_t(offered.size()), offered.data());
        } else if (text_target && stall_incr) {
            // The INCR property holds one 32-bit value, the byte count; no chunks follow, so the
            // transfer never completes.
            const std::uint32_t size = std::uint32_t(text.size());
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                incr, 32, 1, &size);
        } else if (text_target) {
            // Format 8 with the property type set to the requested target, so every text target
            // gets the same bytes under its own type name.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, std::uint32_t(text.size()), text.data());
        } else if (hint && request.target == hint_atom) {
            // The hint's value is the six bytes "secret".
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, 6, "secret");
        } else {
            // A None property in the notify tells the requestor that the target was refused.
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        // Propagate is 0 and the mask is empty, so the event goes to the client that created the
        // requestor window.
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        // Flushed so that the answer is sent before the loop blocks waiting for the next event.
        xcb_flush(connection);
    }
    // xcb_wait_for_event returns null only when the connection fails, which is treated as an
    // error.
    return 1;
}
