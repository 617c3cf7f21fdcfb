#include "app/text_to_speech_app.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// As on X11: each read gets this long from the clipboard's owner, and a text above the cap is
// refused rather than loaded.
constexpr auto OWNER_TIMEOUT = 1s;
constexpr qsizetype TEXT_SIZE_CAP = 32 * 1024 * 1024;

// The standardised protocol is preferred; wlroots' own is taken from version 2, as sway 1.7 and
// KWin 5.27 offer it.
constexpr std::uint32_t WLR_DATA_CONTROL_VERSION = 2;

// A failed read. A text above the cap, and an owner that does not deliver, are not asked again
// until the selection changes: each new request would hand a stuck owner one more pipe it keeps
// open. Every other failure is retried on the next iteration.
struct AccessError {
    QString description;
    bool retry = true;
};

// The close sequence has set the stop flag.
struct Stopped {};

// What the registry offers, and the objects bound from it. Exactly one of the two managers is
// used; the offers keep their formats from the moment the compositor announces them.
struct WaylandConnection {
    int wakeup_fd = -1;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    ext_data_control_manager_v1 *ext_manager = nullptr;
    zwlr_data_control_manager_v1 *wlr_manager = nullptr;
    ext_data_control_device_v1 *ext_device = nullptr;
    zwlr_data_control_device_v1 *wlr_device = nullptr;
    std::map<wl_proxy *, QStringList> offers;
    wl_proxy *selection = nullptr;
    bool selection_changed = false;
    // Numbers each selection announced, so that a copy of the same text again is told from a
    // text read again; it runs on across connections.
    std::uint64_t selection_number = 0;
    bool device_finished = false;
    bool synced = false;
};

wl_proxy *proxy_of(void *object) {
    return static_cast<wl_proxy *>(object);
}

void destroy_offer(WaylandConnection &w, wl_proxy *offer) {
    if (!offer)
        return;
    w.offers.erase(offer);
    if (w.ext_manager)
        ext_data_control_offer_v1_destroy(reinterpret_cast<ext_data_control_offer_v1 *>(offer));
    else
        zwlr_data_control_offer_v1_destroy(reinterpret_cast<zwlr_data_control_offer_v1 *>(offer));
}

// --- Listeners, shared by both protocols, whose objects differ only in name --------------------

template <typename Offer> void on_offer_format(void *data, Offer *offer, const char *mime_type) {
    static_cast<WaylandConnection *>(data)->offers[proxy_of(offer)].append(
        QString::fromUtf8(mime_type));
}
const ext_data_control_offer_v1_listener ext_offer_listener = {on_offer_format};
const zwlr_data_control_offer_v1_listener wlr_offer_listener = {on_offer_format};

void listen_to_offer(WaylandConnection &w, ext_data_control_offer_v1 *offer) {
    ext_data_control_offer_v1_add_listener(offer, &ext_offer_listener, &w);
}
void listen_to_offer(WaylandConnection &w, zwlr_data_control_offer_v1 *offer) {
    zwlr_data_control_offer_v1_add_listener(offer, &wlr_offer_listener, &w);
}

template <typename Device, typename Offer> void on_data_offer(void *data, Device *, Offer *offer) {
    auto &w = *static_cast<WaylandConnection *>(data);
    w.offers[proxy_of(offer)];
    listen_to_offer(w, offer);
}

// The offer before is never read again.
template <typename Device, typename Offer> void on_selection(void *data, Device *, Offer *offer) {
    auto &w = *static_cast<WaylandConnection *>(data);
    if (w.selection != proxy_of(offer))
        destroy_offer(w, w.selection);
    w.selection = proxy_of(offer);
    w.selection_changed = true;
    ++w.selection_number;
}

template <typename Device> void on_finished(void *data, Device *) {
    static_cast<WaylandConnection *>(data)->device_finished = true;
}

// The primary selection (what is marked with the mouse) is not what the user copied.
template <typename Device, typename Offer>
void on_primary_selection(void *data, Device *, Offer *offer) {
    auto &w = *static_cast<WaylandConnection *>(data);
    if (offer && proxy_of(offer) != w.selection)
        destroy_offer(w, proxy_of(offer));
}

const ext_data_control_device_v1_listener ext_device_listener = {on_data_offer, on_selection,
                                                                 on_finished, on_primary_selection};
const zwlr_data_control_device_v1_listener wlr_device_listener = {
    on_data_offer, on_selection, on_finished, on_primary_selection};

void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
               std::uint32_t version) {
    auto &w = *static_cast<WaylandConnection *>(data);
    const QByteArray offered(interface);
    if (offered == wl_seat_interface.name && !w.seat) {
        w.seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (offered == ext_data_control_manager_v1_interface.name && !w.ext_manager) {
        w.ext_manager = static_cast<ext_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1));
    } else if (offered == zwlr_data_control_manager_v1_interface.name && !w.wlr_manager &&
               version >= WLR_DATA_CONTROL_VERSION) {
        w.wlr_manager = static_cast<zwlr_data_control_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_data_control_manager_v1_interface, WLR_DATA_CONTROL_VERSION));
    }
}
void on_global_remove(void *, wl_registry *, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

void on_sync_done(void *data, wl_callback *callback, std::uint32_t) {
    *static_cast<bool *>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener sync_listener = {on_sync_done};

// --- The connection ----------------------------------------------------------------------------

QString display_name() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    return name.isEmpty() ? QString("wayland-0") : QString::fromLocal8Bit(name);
}

AccessError connection_error(const WaylandConnection &w) {
    const int error = wl_display_get_error(w.display);
    if (error == EPROTO)
        return {"the Wayland compositor reported a protocol error"};
    return {QString("the connection to the Wayland compositor was lost: ") +
            std::strerror(error ? error : errno)};
}

// Our proxies are freed on this side only: the compositor forgets the objects of a client that
// disconnects.
void close_connection(WaylandConnection &w) {
    for (const auto &[offer, formats] : w.offers)
        wl_proxy_destroy(offer);
    for (void *object : {static_cast<void *>(w.ext_device), static_cast<void *>(w.wlr_device),
                         static_cast<void *>(w.ext_manager), static_cast<void *>(w.wlr_manager),
                         static_cast<void *>(w.seat), static_cast<void *>(w.registry)}) {
        if (object)
            wl_proxy_destroy(proxy_of(object));
    }
    if (w.display)
        wl_display_disconnect(w.display);
    const int wakeup_fd = w.wakeup_fd;
    const std::uint64_t selection_number = w.selection_number;
    w = {};
    w.wakeup_fd = wakeup_fd;
    w.selection_number = selection_number;
}

void set_selection_empty(WaylandConnection &w) {
    if (w.ext_device)
        ext_data_control_device_v1_set_selection(w.ext_device, nullptr);
    else
        zwlr_data_control_device_v1_set_selection(w.wlr_device, nullptr);
}

// Dispatches the compositor's events until `done` holds, or the deadline passes (false). Polls
// the connection together with the wake-up descriptor, so that the stop flag ends any wait at
// once; `woken` serves the other reason for a wake-up.
template <typename Done, typename Woken>
bool dispatch_until(WaylandConnection &w, Clock::time_point deadline, Done done, Woken woken) {
    for (;;) {
        if (wl_display_dispatch_pending(w.display) < 0)
            throw connection_error(w);
        if (done())
            return true;
        if (wl_display_prepare_read(w.display) != 0)
            continue;
        if (wl_display_flush(w.display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(w.display);
            throw connection_error(w);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            wl_display_cancel_read(w.display);
            return false;
        }
        std::array<pollfd, 2> fds = {
            {{wl_display_get_fd(w.display), POLLIN, 0}, {w.wakeup_fd, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR) {
            wl_display_cancel_read(w.display);
            throw AccessError{QString("cannot wait for the Wayland compositor: ") +
                              std::strerror(errno)};
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(w.display) < 0)
                throw connection_error(w);
        } else {
            wl_display_cancel_read(w.display);
        }
        if (fds[1].revents & POLLIN)
            woken();
    }
}

// A round trip that the wake-up descriptor can interrupt, bounded like every other wait. A
// callback still due after a time-out goes with the connection, which is closed next.
template <typename Woken> void round_trip(WaylandConnection &w, Woken woken) {
    w.synced = false;
    wl_callback *callback = wl_display_sync(w.display);
    wl_callback_add_listener(callback, &sync_listener, &w.synced);
    if (!dispatch_until(
            w, Clock::now() + OWNER_TIMEOUT, [&w] { return w.synced; }, woken))
        throw AccessError{"the Wayland compositor did not answer within 1 s"};
}

template <typename Woken> void connect_to_compositor(WaylandConnection &w, Woken woken) {
    w.display = wl_display_connect(nullptr);
    if (!w.display)
        throw AccessError{QString("cannot connect to the Wayland compositor \"%1\": %2")
                              .arg(display_name(), QString::fromLocal8Bit(std::strerror(errno)))};
    try {
        w.registry = wl_display_get_registry(w.display);
        wl_registry_add_listener(w.registry, &registry_listener, &w);
        round_trip(w, woken);
        if (!w.ext_manager && !w.wlr_manager)
            throw AccessError{"the Wayland compositor offers no data-control"};
        if (!w.seat)
            throw AccessError{"the Wayland compositor has no seat"};
        // Only one protocol is spoken; the other manager, if any, is released.
        if (w.ext_manager) {
            if (w.wlr_manager)
                zwlr_data_control_manager_v1_destroy(w.wlr_manager);
            w.wlr_manager = nullptr;
            w.ext_device = ext_data_control_manager_v1_get_data_device(w.ext_manager, w.seat);
            ext_data_control_device_v1_add_listener(w.ext_device, &ext_device_listener, &w);
        } else {
            w.wlr_device = zwlr_data_control_manager_v1_get_data_device(w.wlr_manager, w.seat);
            zwlr_data_control_device_v1_add_listener(w.wlr_device, &wlr_device_listener, &w);
        }
        // The compositor announces the current selection at once.
        round_trip(w, woken);
    } catch (...) {
        close_connection(w);
        throw;
    }
}

// --- Reading a selection -----------------------------------------------------------------------

// A descriptor closed when it goes out of scope.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd; }
    const int fd;
};

AccessError oversized() {
    return {QString("the clipboard text is larger than %1 MB").arg(TEXT_SIZE_CAP >> 20), false};
}

// Asks the owner for the selection as `mime_type`, and reads its answer from a pipe until the
// owner closes it. Each piece must come within the time-out; pieces past the cap are read and
// dropped, so that the owner can finish.
template <typename Woken>
QByteArray receive(WaylandConnection &w, wl_proxy *offer, const QString &mime_type, Woken woken) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw AccessError{QString("cannot make a pipe: ") + std::strerror(errno)};
    const Descriptor read_end(ends[0]);
    {
        // The request carries a copy of the write end; ours must go, or the end never comes.
        const Descriptor write_end(ends[1]);
        const QByteArray type = mime_type.toUtf8();
        if (w.ext_device)
            ext_data_control_offer_v1_receive(reinterpret_cast<ext_data_control_offer_v1 *>(offer),
                                              type.constData(), write_end.get());
        else
            zwlr_data_control_offer_v1_receive(
                reinterpret_cast<zwlr_data_control_offer_v1 *>(offer), type.constData(),
                write_end.get());
        if (wl_display_flush(w.display) < 0 && errno != EAGAIN)
            throw connection_error(w);
    }
    QByteArray text("");
    bool answered = false;
    bool too_large = false;
    Clock::time_point deadline = Clock::now() + OWNER_TIMEOUT;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            throw AccessError{answered ? "the clipboard owner stopped sending the text"
                                       : "the clipboard owner did not answer within 1 s",
                              false};
        std::array<pollfd, 2> fds = {{{read_end.get(), POLLIN, 0}, {w.wakeup_fd, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR)
            throw AccessError{QString("cannot wait for the clipboard owner: ") +
                              std::strerror(errno)};
        if (fds[1].revents & POLLIN)
            woken();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        const ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw AccessError{QString("cannot read the clipboard: ") + std::strerror(errno)};
        }
        answered = true;
        deadline = Clock::now() + OWNER_TIMEOUT;
        too_large = too_large || text.size() + count > TEXT_SIZE_CAP;
        if (too_large)
            text.clear();
        else
            text.append(buffer, count);
    }
    if (too_large)
        throw oversized();
    return text;
}

// The text of the current selection; nothing when it holds no text, or when its owner marks
// it as a secret.
template <typename Woken>
std::optional<QString> read_selection_text(WaylandConnection &w, Woken woken) {
    if (!w.selection)
        return std::nullopt;
    const QStringList formats = w.offers[w.selection];
    if (TextToSpeechApp::_is_secret_clipboard(formats))
        return std::nullopt;
    for (const char *type :
         {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"}) {
        if (!formats.contains(type))
            continue;
        const QByteArray text = receive(w, w.selection, type, woken);
        return QByteArray(type) == "STRING" ? QString::fromLatin1(text) : QString::fromUtf8(text);
    }
    return std::nullopt;
}

} // namespace

// One registry round trip: does the compositor named by WAYLAND_DISPLAY let a client without
// focus watch the clipboard?
bool TextToSpeechApp::_wayland_offers_data_control() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    WaylandConnection w;
    w.display = wl_display_connect(nullptr);
    if (!w.display)
        return false;
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &registry_listener, &w);
    const bool answered = wl_display_roundtrip(w.display) >= 0;
    const bool offered = answered && w.seat && (w.ext_manager || w.wlr_manager);
    close_connection(w);
    return offered;
}

// Chosen at run time: wherever the compositor offers data-control, whichever platform Qt runs
// on, since only data-control sees copies made while another window has focus.
void TextToSpeechApp::_prepare_wayland_clipboard_reader() {
    if (_wayland_offers_data_control())
        clipboard_poller->wayland_clipboard_wakeup_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The poller's loop on Wayland: the selection is read at the first iteration, after the
// compositor announced a new one, and again after a failed read; between reads it waits at most
// the period. A wake-up is either the stop flag or a request to empty the clipboard, which only
// this thread's connection may send.
void TextToSpeechApp::_monitor_wayland_clipboard(ClipboardPoller &poller) {
    WaylandConnection w;
    w.wakeup_fd = poller.wayland_clipboard_wakeup_fd;
    const auto woken = [&poller, &w] {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = ::read(w.wakeup_fd, &count, sizeof count);
        if (poller.clipboard_thread_stop_event)
            throw Stopped{};
        std::lock_guard lock(poller.clipboard_thread_mutex);
        if (!poller.wayland_clear_requested)
            return;
        poller.wayland_clear_requested = false;
        std::optional<QString> failure;
        if (!w.ext_device && !w.wlr_device) {
            failure = "not connected to the Wayland compositor";
        } else {
            set_selection_empty(w);
            if (wl_display_flush(w.display) < 0 && errno != EAGAIN)
                failure = connection_error(w).description;
        }
        poller.wayland_clear_result = failure;
        poller.clipboard_thread_wakeup.notify_all();
    };
    bool read_due = true;
    while (!poller.clipboard_thread_stop_event) {
        try {
            if (!w.display) {
                connect_to_compositor(w, woken);
                read_due = true;
            }
            if (w.device_finished) {
                close_connection(w);
                throw AccessError{"the Wayland compositor withdrew the clipboard device"};
            }
            if (read_due) {
                w.selection_changed = false;
                read_due = false;
                if (const std::optional<QString> text = read_selection_text(w, woken))
                    _accept_clipboard_text(poller, *text, w.selection_number);
            }
        } catch (const AccessError &error) {
            _log_line("Clipboard access error: " + error.description);
            read_due = error.retry;
        } catch (const Stopped &) {
            break;
        } catch (const std::exception &error) {
            _log_line(QString("Error in clipboard monitoring: ") + error.what());
        }
        try {
            if (w.display && wl_display_get_error(w.display))
                close_connection(w);
            if (w.display) {
                dispatch_until(
                    w, Clock::now() + 500ms,
                    [&w] { return w.selection_changed || w.device_finished; }, woken);
            } else {
                pollfd wakeup = {w.wakeup_fd, POLLIN, 0};
                if (poll(&wakeup, 1, 500) > 0 && (wakeup.revents & POLLIN))
                    woken();
            }
        } catch (const Stopped &) {
            break;
        } catch (const AccessError &) {
            // A broken connection is reported by the next iteration.
            close_connection(w);
        }
        read_due = read_due || w.selection_changed;
    }
    close_connection(w);
}

// Runs on the UI thread: the poller empties the selection through its data-control device and
// reports back.
std::optional<QString> TextToSpeechApp::_clear_wayland_clipboard() {
    ClipboardPoller &poller = *clipboard_poller;
    std::unique_lock lock(poller.clipboard_thread_mutex);
    poller.wayland_clear_requested = true;
    poller.wayland_clear_result.reset();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written =
        ::write(poller.wayland_clipboard_wakeup_fd, &one, sizeof one);
    if (!poller.clipboard_thread_wakeup.wait_for(
            lock, OWNER_TIMEOUT, [&poller] { return poller.wayland_clear_result.has_value(); })) {
        poller.wayland_clear_requested = false;
        return QString("the clipboard reader did not answer within 1 s");
    }
    return *poller.wayland_clear_result;
}
