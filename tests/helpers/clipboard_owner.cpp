// Owns the CLIPBOARD selection the way another program does, offering each TARGET with the
// bytes of its FILE, and reports on standard output when it owns the selection ("owned") and
// every request it receives ("request TARGET"), so that a test can tell that the program under
// test has looked. With --stall-after N it answers only the first N requests and then hangs, as
// a stuck program does. Ends when another client takes the selection, or on SIGTERM.
//
//   clipboard_owner [--stall-after N] TARGET:FILE...
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Offer {
    xcb_atom_t target;
    std::string name;
    std::string bytes;
};

xcb_atom_t intern(xcb_connection_t *connection, const std::string &name) {
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string atom_name(xcb_connection_t *connection, xcb_atom_t atom) {
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr),
        &std::free);
    if (!reply)
        return "?";
    return std::string(xcb_get_atom_name_name(reply.get()),
                       size_t(xcb_get_atom_name_name_length(reply.get())));
}

bool read_file(const std::string &path, std::string *bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Answers one conversion request: the data goes into the requestor's property, then the
// requestor is told where to find it (or that the target is refused).
void serve(xcb_connection_t *connection, const xcb_selection_request_event_t &request,
           xcb_atom_t targets_atom, const std::vector<Offer> &offers) {
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    bool served = false;
    if (request.target == targets_atom) {
        std::vector<xcb_atom_t> atoms = {targets_atom};
        for (const Offer &offer : offers)
            atoms.push_back(offer.target);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
        served = true;
    } else {
        for (const Offer &offer : offers) {
            if (offer.target != request.target)
                continue;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                offer.target, 8, uint32_t(offer.bytes.size()), offer.bytes.data());
            served = true;
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

} // namespace

int main(int argc, char **argv) {
    int first_offer = 1;
    long answered_requests = -1;
    if (argc > 2 && std::string(argv[1]) == "--stall-after") {
        answered_requests = std::strtol(argv[2], nullptr, 10);
        first_offer = 3;
    }
    if (argc <= first_offer) {
        std::fprintf(stderr, "usage: %s [--stall-after N] TARGET:FILE...\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    std::vector<Offer> offers;
    for (int i = first_offer; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t colon = argument.rfind(':');
        Offer offer;
        if (colon == std::string::npos || !read_file(argument.substr(colon + 1), &offer.bytes)) {
            std::fprintf(stderr, "cannot read the data of %s\n", argv[i]);
            return 2;
        }
        offer.name = argument.substr(0, colon);
        offer.target = intern(connection, offer.name);
        offers.push_back(offer);
    }
    const xcb_atom_t clipboard = intern(connection, "CLIPBOARD");
    const xcb_atom_t targets_atom = intern(connection, "TARGETS");

    // An unmapped window of our own to own the selection. Ownership needs a real server time,
    // which a property change on that window delivers.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool property_change = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (property_change)
            now = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (property_change)
            break;
    }
    xcb_set_selection_owner(connection, window, clipboard, now);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard),
                                      nullptr),
        &std::free);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);

    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            std::printf("request %s\n", atom_name(connection, request.target).c_str());
            std::fflush(stdout);
            if (answered_requests != 0)
                serve(connection, request, targets_atom, offers);
            if (answered_requests > 0)
                --answered_requests;
        } else if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
