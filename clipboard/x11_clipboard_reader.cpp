#include "app/text_to_speech_app.h"

#include <QGuiApplication>
#include <QHash>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each request gets this long from the clipboard's owner; a text above the cap is refused
// rather than loaded.
constexpr auto OWNER_TIMEOUT = 1s;
constexpr std::uint32_t TEXT_SIZE_CAP = 32 * 1024 * 1024;

// A failed read. A text above the cap is not read again until the clipboard changes; every
// other failure is retried on the next iteration.
struct AccessError {
    QString description;
    bool retry = true;
};

// The close sequence has set the stop flag.
struct Stopped {};

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;
using Event = Reply<xcb_generic_event_t>;

struct Property {
    QByteArray data; // null when the owner refused the conversion
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
};

struct X11Connection {
    int wakeup_fd = -1;
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    std::uint8_t xfixes_first_event = 0;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t utf8_string = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    bool owner_changed = false;
    QHash<xcb_atom_t, QString> atom_names;
};

AccessError oversized() {
    return {QString("the clipboard text is larger than %1 MB").arg(TEXT_SIZE_CAP >> 20), false};
}

AccessError server_error(const X11Connection &x) {
    if (xcb_connection_has_error(x.connection))
        return {"the connection to the X server was lost"};
    return {"the X server refused a clipboard request"};
}

QString connection_failure(int error) {
    switch (error) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "an X extension is missing";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name is invalid";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    default:
        return "the connection failed";
    }
}

void close_connection(X11Connection &x) {
    if (x.connection)
        xcb_disconnect(x.connection);
    const int wakeup_fd = x.wakeup_fd;
    x = {};
    x.wakeup_fd = wakeup_fd;
}

// Our own unmapped window receives the conversions; XFixes tells it of every new owner.
void connect_to_x_server(X11Connection &x) {
    int screen_number = 0;
    x.connection = xcb_connect(nullptr, &screen_number);
    try {
        if (const int error = xcb_connection_has_error(x.connection))
            throw AccessError{
                QString("cannot connect to the X server \"%1\": %2")
                    .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")), connection_failure(error))};
        const xcb_query_extension_reply_t *xfixes =
            xcb_get_extension_data(x.connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            throw AccessError{"the X server has no XFixes extension"};
        x.xfixes_first_event = xfixes->first_event;
        // XFixes serves only clients that have told it their version.
        const Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            x.connection,
            xcb_xfixes_query_version(x.connection, XCB_XFIXES_MAJOR_VERSION,
                                     XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (!version)
            throw server_error(x);

        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
        for (int skip = screen_number; skip > 0 && screen.rem; --skip)
            xcb_screen_next(&screen);
        if (!screen.rem)
            throw AccessError{"the X server has no such screen"};
        x.window = xcb_generate_id(x.connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, x.window, screen.data->root, 0, 0, 1,
                          1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &events);

        const std::array<std::pair<const char *, xcb_atom_t *>, 6> atoms = {{
            {"CLIPBOARD", &x.clipboard},
            {"TARGETS", &x.targets},
            {"UTF8_STRING", &x.utf8_string},
            {"TEXT", &x.text},
            {"INCR", &x.incr},
            {"TALMIRA_CLIPBOARD", &x.property},
        }};
        std::array<xcb_intern_atom_cookie_t, atoms.size()> cookies;
        for (std::size_t i = 0; i < atoms.size(); ++i)
            cookies[i] = xcb_intern_atom(
                x.connection, 0, std::uint16_t(std::strlen(atoms[i].first)), atoms[i].first);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const Reply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(x.connection, cookies[i], nullptr));
            if (!reply)
                throw server_error(x);
            *atoms[i].second = reply->atom;
        }
        xcb_xfixes_select_selection_input(x.connection, x.window, x.clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(x.connection);
    } catch (...) {
        close_connection(x);
        throw;
    }
}

std::uint8_t kind(const xcb_generic_event_t *event) {
    return event->response_type & ~0x80;
}

// A new owner is remembered whatever the poller happens to be waiting for.
void note(X11Connection &x, const xcb_generic_event_t *event) {
    if (kind(event) == x.xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY)
        x.owner_changed = true;
}

// The first event `wanted` accepts, or none when the deadline passes first. Polls the
// connection together with the wake-up descriptor, so that the stop flag ends any wait at once.
template <typename Wanted>
Event wait_for_event(X11Connection &x, Clock::time_point deadline, Wanted wanted) {
    xcb_flush(x.connection);
    for (;;) {
        while (Event event{xcb_poll_for_event(x.connection)}) {
            note(x, event.get());
            if (wanted(event.get()))
                return event;
        }
        if (xcb_connection_has_error(x.connection))
            throw server_error(x);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return nullptr;
        std::array<pollfd, 2> fds = {
            {{xcb_get_file_descriptor(x.connection), POLLIN, 0}, {x.wakeup_fd, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR)
            throw AccessError{QString("cannot wait for the X server: ") + std::strerror(errno)};
        if (fds[1].revents & POLLIN)
            throw Stopped{};
    }
}

Property read_property(X11Connection &x) {
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x.connection,
                               xcb_get_property(x.connection, 1, x.window, x.property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, TEXT_SIZE_CAP / 4),
                               &error));
    std::free(error);
    if (!reply)
        throw server_error(x);
    if (reply->bytes_after > 0) {
        xcb_delete_property(x.connection, x.window, x.property);
        throw oversized();
    }
    return {QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get())),
            reply->type, reply->format};
}

// INCR: the owner sends the text in pieces, each one after we have deleted the one before, and
// ends with an empty piece. Pieces past the cap are taken and dropped, so the owner can finish.
Property read_incrementally(X11Connection &x, const Property &announcement) {
    Property whole{QByteArray(""), XCB_NONE, 8};
    std::uint32_t announced_size = 0;
    if (announcement.data.size() >= qsizetype(sizeof announced_size))
        std::memcpy(&announced_size, announcement.data.constData(), sizeof announced_size);
    bool too_large = announced_size > TEXT_SIZE_CAP;
    if (!too_large)
        whole.data.reserve(announced_size);
    for (;;) {
        const Event piece_ready =
            wait_for_event(x, Clock::now() + OWNER_TIMEOUT, [&x](const xcb_generic_event_t *event) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return kind(event) == XCB_PROPERTY_NOTIFY && notify->window == x.window &&
                       notify->atom == x.property && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
        if (!piece_ready)
            throw AccessError{"the clipboard owner stopped sending the text"};
        const Property piece = read_property(x);
        if (piece.data.isEmpty())
            break;
        whole.type = piece.type;
        whole.format = piece.format;
        too_large = too_large || whole.data.size() + piece.data.size() > TEXT_SIZE_CAP;
        if (too_large)
            whole.data.clear();
        else
            whole.data += piece.data;
    }
    if (too_large)
        throw oversized();
    return whole;
}

// Asks the owner for the clipboard as `target` and takes its answer.
Property convert(X11Connection &x, xcb_atom_t target) {
    // Late answers to requests that timed out must not pass for the answer to this one.
    while (const Event event{xcb_poll_for_event(x.connection)})
        note(x, event.get());
    xcb_convert_selection(x.connection, x.window, x.clipboard, target, x.property,
                          XCB_CURRENT_TIME);
    const Event answer = wait_for_event(
        x, Clock::now() + OWNER_TIMEOUT, [&x, target](const xcb_generic_event_t *event) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            return kind(event) == XCB_SELECTION_NOTIFY && notify->requestor == x.window &&
                   notify->selection == x.clipboard && notify->target == target;
        });
    if (!answer)
        throw AccessError{"the clipboard owner did not answer within 1 s"};
    if (reinterpret_cast<const xcb_selection_notify_event_t *>(answer.get())->property == XCB_NONE)
        return {};
    const Property reply = read_property(x);
    return reply.type == x.incr ? read_incrementally(x, reply) : reply;
}

QList<xcb_atom_t> atoms_of(const Property &targets) {
    QList<xcb_atom_t> atoms(targets.data.size() / qsizetype(sizeof(xcb_atom_t)));
    std::memcpy(atoms.data(), targets.data.constData(), size_t(atoms.size()) * sizeof(xcb_atom_t));
    return atoms;
}

// Atom names never change on a server, so each is asked for once per connection.
QStringList atom_names(X11Connection &x, const QList<xcb_atom_t> &atoms) {
    QList<xcb_atom_t> unknown;
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t atom : atoms) {
        if (!x.atom_names.contains(atom) && !unknown.contains(atom)) {
            unknown.append(atom);
            cookies.append(xcb_get_atom_name(x.connection, atom));
        }
    }
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        xcb_generic_error_t *error = nullptr;
        const Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(x.connection, cookies[i], &error));
        std::free(error);
        x.atom_names.insert(unknown[i],
                            reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                      xcb_get_atom_name_name_length(reply.get()))
                                  : QString());
    }
    QStringList names;
    for (const xcb_atom_t atom : atoms)
        names.append(x.atom_names.value(atom));
    return names;
}

xcb_window_t clipboard_owner(X11Connection &x) {
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        x.connection, xcb_get_selection_owner(x.connection, x.clipboard), nullptr));
    if (!owner)
        throw server_error(x);
    return owner->owner;
}

// The text of another program's clipboard; nothing when it holds no text, or when its owner
// marks it as a secret.
std::optional<QString> read_clipboard_text(X11Connection &x) {
    const Property targets = convert(x, x.targets);
    if (targets.data.isNull() || targets.format != 32)
        return std::nullopt;
    const QList<xcb_atom_t> offered = atoms_of(targets);
    if (TextToSpeechApp::_is_secret_clipboard(atom_names(x, offered)))
        return std::nullopt;
    for (const xcb_atom_t target : {x.utf8_string, xcb_atom_t(XCB_ATOM_STRING), x.text}) {
        if (!offered.contains(target))
            continue;
        const Property text = convert(x, target);
        if (text.data.isNull())
            return std::nullopt;
        return text.type == XCB_ATOM_STRING ? QString::fromLatin1(text.data)
                                            : QString::fromUtf8(text.data);
    }
    return std::nullopt;
}

// Waits up to `period` for a new owner; false when the stop flag ended the wait.
bool wait_for_owner_change(X11Connection &x, Clock::duration period) {
    const Clock::time_point deadline = Clock::now() + period;
    try {
        if (!x.connection) {
            pollfd wakeup = {x.wakeup_fd, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(period);
            return poll(&wakeup, 1, int(left.count())) <= 0 || !(wakeup.revents & POLLIN);
        }
        if (!x.owner_changed)
            wait_for_event(x, deadline,
                           [&x](const xcb_generic_event_t *) { return x.owner_changed; });
    } catch (const Stopped &) {
        return false;
    } catch (const AccessError &) {
        // A broken connection is reported by the next iteration's read.
    }
    return true;
}

} // namespace

// Chosen at run time: only on the xcb platform may the poller talk to the X server itself.
void TextToSpeechApp::_prepare_x11_clipboard_reader() {
    if (QGuiApplication::platformName() != "xcb")
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *qt_connection = x11 ? x11->connection() : nullptr;
    if (!qt_connection)
        return;
    const xcb_setup_t *setup = xcb_get_setup(qt_connection);
    clipboard_poller->x11_own_resource_base = setup->resource_id_base;
    clipboard_poller->x11_own_resource_mask = setup->resource_id_mask;
    clipboard_poller->x11_clipboard_wakeup_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The poller's loop on X11: the clipboard is read at the first iteration, after a new owner
// took it, and again after a failed read; between reads it waits at most the period.
void TextToSpeechApp::_monitor_x11_clipboard(ClipboardPoller &poller) {
    X11Connection x;
    x.wakeup_fd = poller.x11_clipboard_wakeup_fd;
    bool read_due = true;
    while (!poller.clipboard_thread_stop_event) {
        try {
            if (!x.connection) {
                connect_to_x_server(x);
                read_due = true;
            }
            if (read_due) {
                x.owner_changed = false;
                read_due = false;
                const xcb_window_t owner = clipboard_owner(x);
                // A window of Qt's own connection owns it (text copied in our own window): only
                // our UI thread can answer for it, so the read is posted there, where Qt hands
                // over its own data without asking anybody, rather than waited for here.
                if (owner != XCB_NONE &&
                    (owner & ~poller.x11_own_resource_mask) == poller.x11_own_resource_base)
                    _post_clipboard_read(poller);
                else if (owner != XCB_NONE)
                    if (const std::optional<QString> text = read_clipboard_text(x))
                        _accept_clipboard_text(poller, *text);
            }
        } catch (const AccessError &error) {
            _log_line("Clipboard access error: " + error.description);
            read_due = error.retry;
        } catch (const Stopped &) {
            break;
        } catch (const std::exception &error) {
            _log_line(QString("Error in clipboard monitoring: ") + error.what());
        }
        if (x.connection && xcb_connection_has_error(x.connection))
            close_connection(x);
        if (!wait_for_owner_change(x, 500ms))
            break;
        read_due = read_due || x.owner_changed;
    }
    close_connection(x);
}
