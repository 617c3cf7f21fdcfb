// Owns the CLIPBOARD selection the way another program does, offering each TARGET with the
// bytes of its FILE, and reports on standard output when it owns the selection ("owned") and
// every request it receives ("request TARGET"), so that a test can tell that the program under
// test has looked. Ends when another client takes the selection, or on SIGTERM.
//
//   clipboard_owner [OPTION...] TARGET[=TYPE[/FORMAT]]:FILE...
//
// An offer answers with its own TARGET as type in format 8, unless TYPE and FORMAT say otherwise
// (INTEGER/32, COMPOUND_TEXT, ...), as a careless or hostile program does. Options:
//   --stall-after N   answer only the first N requests and then hang, as a stuck program does
//   --formats N       list N more made-up formats in TARGETS, after the offers
//   --stall-incr      announce every offer as an INCR transfer, then never send a piece
//   --endless-incr    send every offer as an INCR transfer whose pieces are the FILE's bytes
//                     again and again, without end, also after the selection was taken; ends
//                     when the requestor's window is gone
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct Offer {
    xcb_atom_t target;
    xcb_atom_t type;
    std::uint8_t format;
    std::string bytes;
};

// An endless INCR transfer: the next piece goes out whenever the requestor has deleted the
// property that holds the one before.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    const Offer *offer;
};

struct Options {
    long answered_requests = -1;
    long made_up_formats = 0;
    bool stall_incr = false;
    bool endless_incr = false;
};

xcb_connection_t *connection = nullptr;

xcb_atom_t intern(const std::string &name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Interned together, so that a million names cost one round trip's wait, not a million.
std::vector<xcb_atom_t> made_up_formats(long count) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        const std::string name = "x-talmira-test-format-" + std::to_string(i);
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(cookies.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr));
        if (reply)
            atoms.push_back(reply->atom);
    }
    return atoms;
}

std::string atom_name(xcb_atom_t atom) {
    const Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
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

// TARGET[=TYPE[/FORMAT]]:FILE
bool parse_offer(const std::string &argument, Offer *offer) {
    const size_t colon = argument.rfind(':');
    if (colon == std::string::npos || !read_file(argument.substr(colon + 1), &offer->bytes))
        return false;
    const std::string target = argument.substr(0, colon);
    const size_t equals = target.find('=');
    const size_t slash = target.find('/', equals == std::string::npos ? target.size() : equals);
    offer->target = intern(target.substr(0, equals));
    offer->type = equals == std::string::npos
                      ? offer->target
                      : intern(target.substr(equals + 1, slash - equals - 1));
    offer->format = slash == std::string::npos
                        ? 8
                        : std::uint8_t(std::strtol(target.c_str() + slash + 1, nullptr, 10));
    return offer->format == 8 || offer->format == 16 || offer->format == 32;
}

void change_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                     const void *data, std::size_t bytes) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                        uint32_t(bytes / (format / 8)), data);
}

// Answers one conversion request: the data goes into the requestor's property, then the
// requestor is told where to find it (or that the target is refused).
void serve(const xcb_selection_request_event_t &request, xcb_atom_t targets_atom,
           xcb_atom_t incr_atom, const std::vector<Offer> &offers,
           const std::vector<xcb_atom_t> &formats, const Options &options,
           std::vector<Transfer> &transfers) {
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    bool served = false;
    if (request.target == targets_atom) {
        std::vector<xcb_atom_t> atoms = {targets_atom};
        for (const Offer &offer : offers)
            atoms.push_back(offer.target);
        atoms.insert(atoms.end(), formats.begin(), formats.end());
        change_property(request.requestor, property, XCB_ATOM_ATOM, 32, atoms.data(),
                        atoms.size() * sizeof(xcb_atom_t));
        served = true;
    } else {
        for (const Offer &offer : offers) {
            if (offer.target != request.target)
                continue;
            if (options.stall_incr || options.endless_incr) {
                // The requestor starts the transfer by deleting this announcement; when its
                // window goes, the transfer ends.
                const std::uint32_t events =
                    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK,
                                             &events);
                const auto size = std::uint32_t(offer.bytes.size());
                change_property(request.requestor, property, incr_atom, 32, &size, sizeof size);
                if (options.endless_incr)
                    transfers.push_back({request.requestor, property, &offer});
            } else {
                change_property(request.requestor, property, offer.type, offer.format,
                                offer.bytes.data(), offer.bytes.size());
            }
            served = true;
            break;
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
    Options options;
    int first_offer = 1;
    for (; first_offer < argc; ++first_offer) {
        const std::string option = argv[first_offer];
        if (option == "--stall-after" && first_offer + 1 < argc)
            options.answered_requests = std::strtol(argv[++first_offer], nullptr, 10);
        else if (option == "--formats" && first_offer + 1 < argc)
            options.made_up_formats = std::strtol(argv[++first_offer], nullptr, 10);
        else if (option == "--stall-incr")
            options.stall_incr = true;
        else if (option == "--endless-incr")
            options.endless_incr = true;
        else
            break;
    }
    if (argc <= first_offer || std::string(argv[first_offer]).starts_with("--")) {
        std::fprintf(stderr,
                     "usage: %s [--stall-after N] [--formats N] [--stall-incr | --endless-incr] "
                     "TARGET[=TYPE[/FORMAT]]:FILE...\n",
                     argv[0]);
        return 2;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    std::vector<Offer> offers(std::size_t(argc - first_offer));
    for (int i = first_offer; i < argc; ++i) {
        if (!parse_offer(argv[i], &offers[std::size_t(i - first_offer)])) {
            std::fprintf(stderr, "cannot read the offer %s\n", argv[i]);
            return 2;
        }
    }
    const xcb_atom_t clipboard = intern("CLIPBOARD");
    const xcb_atom_t targets_atom = intern("TARGETS");
    const xcb_atom_t incr_atom = intern("INCR");
    const std::vector<xcb_atom_t> formats = made_up_formats(options.made_up_formats);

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
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);

    std::vector<Transfer> transfers;
    bool taken = false;
    while (!(taken && transfers.empty())) {
        const Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection));
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event.get());
            std::printf("request %s\n", atom_name(request.target).c_str());
            std::fflush(stdout);
            if (options.answered_requests != 0)
                serve(request, targets_atom, incr_atom, offers, formats, options, transfers);
            if (options.answered_requests > 0)
                --options.answered_requests;
        } else if (type == XCB_SELECTION_CLEAR) {
            taken = true;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            for (const Transfer &transfer : transfers) {
                if (notify.window == transfer.requestor && notify.atom == transfer.property &&
                    notify.state == XCB_PROPERTY_DELETE) {
                    const Offer &offer = *transfer.offer;
                    change_property(transfer.requestor, transfer.property, offer.type, offer.format,
                                    offer.bytes.data(), offer.bytes.size());
                    xcb_flush(connection);
                }
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto &destroyed = *reinterpret_cast<xcb_destroy_notify_event_t *>(event.get());
            std::erase_if(transfers, [&destroyed](const Transfer &transfer) {
                return transfer.requestor == destroyed.window;
            });
        }
    }
    xcb_disconnect(connection);
    return 0;
}
