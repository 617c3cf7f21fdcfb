// Measuring helper of bench/run.sh. It speaks to the X server itself, so that the moments it
// reports are those of the server's events and of the signals it sends, not those of a shell
// starting programs. Moments are CLOCK_REALTIME nanoseconds, the clock the stand-in `say` uses.
//
//   bench_x11 owner-watch                  prints "ready", then "<ns>" whenever the CLIPBOARD
//                                          selection gets a new owner
//   bench_x11 launch NAME SETTLE_MS CMD... starts CMD and prints "<ms until its window NAME is
//                                          mapped> <VmHWM in kB, SETTLE_MS later>", then ends it
//   bench_x11 wait-window NAME TIMEOUT_MS  returns once a window NAME is on screen
//   bench_x11 escape NAME PID              focuses the window NAME, presses Escape and prints
//                                          the ms until process PID has ended
//   bench_x11 signal PID SIGNAL            sends SIGNAL (TERM or KILL) and prints the ms until
//                                          PID has ended
//   bench_x11 silent-server                listens on a free port of 127.0.0.1, prints it, and
//                                          accepts every connection without ever answering
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "bench_x11: %s\n", message.c_str());
    std::exit(1);
}

int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double ms_between(int64_t start, int64_t end) {
    return static_cast<double>(end - start) / 1e6;
}

template <typename T> std::unique_ptr<T, decltype(&std::free)> owned(T *reply) {
    return {reply, &std::free};
}

int open_pidfd(pid_t pid) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        fail("no process " + std::to_string(pid));
    return pidfd;
}

// A pidfd turns readable when its process has ended, whoever its parent is.
bool wait_for_end(int pidfd, int timeout_ms) {
    pollfd end{pidfd, POLLIN, 0};
    return poll(&end, 1, timeout_ms) == 1;
}

long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    long value = 0;
    while (status >> field) {
        if (field == "VmHWM:" && status >> value)
            return value;
    }
    fail("no VmHWM for process " + std::to_string(pid));
}

class Display {
public:
    Display() : connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection))
            fail("cannot connect to the X server");
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~Display() { xcb_disconnect(connection); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    xcb_connection_t *const connection;
    xcb_window_t root;

    xcb_atom_t atom(const std::string &name) {
        auto reply = owned(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A round trip: everything sent before has been handled by the server.
    void sync() {
        owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Map events of every top-level window from now on.
    void watch_top_level_windows() {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }

    std::string window_name(xcb_window_t window) {
        for (const xcb_atom_t property : {atom("_NET_WM_NAME"), xcb_atom_t{XCB_ATOM_WM_NAME}}) {
            auto reply =
                owned(xcb_get_property_reply(connection,
                                             xcb_get_property(connection, 0, window, property,
                                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                             nullptr));
            if (reply && xcb_get_property_value_length(reply.get()) > 0)
                return {static_cast<const char *>(xcb_get_property_value(reply.get())),
                        static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
        }
        return {};
    }

    bool on_screen(xcb_window_t window) {
        auto reply = owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_window_t find_window(const std::string &name) {
        auto tree =
            owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (!tree)
            return XCB_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
            if (on_screen(children[i]) && window_name(children[i]) == name)
                return children[i];
        }
        return XCB_NONE;
    }

    // The next event, or none once the deadline has passed or `other_fd` turned readable.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> next_event(int64_t deadline,
                                                                          int other_fd = -1) {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
                return owned(event);
            if (xcb_connection_has_error(connection))
                fail("the X server went away");
            const int64_t left_ms = (deadline - now_ns()) / 1'000'000;
            if (left_ms <= 0)
                return owned<xcb_generic_event_t>(nullptr);
            pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                             {other_fd, POLLIN, 0}};
            poll(fds, other_fd < 0 ? 1 : 2, static_cast<int>(left_ms));
            if (other_fd >= 0 && (fds[1].revents & POLLIN))
                return owned<xcb_generic_event_t>(nullptr);
        }
    }

    // After watch_top_level_windows(): the window NAME mapped from now on, and the moment its
    // map event arrived.
    std::pair<xcb_window_t, int64_t> wait_for_map(const std::string &name, int64_t deadline,
                                                  int other_fd = -1) {
        while (auto event = next_event(deadline, other_fd)) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const int64_t mapped = now_ns();
            const xcb_window_t window =
                reinterpret_cast<xcb_map_notify_event_t *>(event.get())->window;
            if (window_name(window) == name)
                return {window, mapped};
        }
        return {XCB_NONE, 0};
    }

    xcb_window_t window_on_screen(const std::string &name, int timeout_ms) {
        const int64_t deadline = now_ns() + int64_t{timeout_ms} * 1'000'000;
        watch_top_level_windows();
        xcb_window_t window = find_window(name);
        if (window == XCB_NONE)
            window = wait_for_map(name, deadline).first;
        if (window == XCB_NONE)
            fail("no window named '" + name + "' within " + std::to_string(timeout_ms) + " ms");
        return window;
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
        auto mapping = owned(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
        if (!mapping)
            fail("no keyboard mapping");
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int code = 0; code < count; ++code) {
            if (keysyms[code * mapping->keysyms_per_keycode] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + code);
        }
        fail("no key for keysym " + std::to_string(keysym));
    }

    // Through XTEST, as a keyboard would: the server hands it to the focused window.
    void press_key(xcb_keycode_t code) {
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
            xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
};

int owner_watch() {
    Display display;
    xcb_prefetch_extension_data(display.connection, &xcb_xfixes_id);
    const xcb_query_extension_reply_t *xfixes =
        xcb_get_extension_data(display.connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        fail("the X server has no XFIXES");
    owned(xcb_xfixes_query_version_reply(
        display.connection, xcb_xfixes_query_version(display.connection, 5, 0), nullptr));
    xcb_xfixes_select_selection_input(display.connection, display.root, display.atom("CLIPBOARD"),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    display.sync();
    std::printf("ready\n");
    std::fflush(stdout);
    while (auto event = owned(xcb_wait_for_event(display.connection))) {
        if ((event->response_type & 0x7f) == xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
            std::printf("%lld\n", static_cast<long long>(now_ns()));
            std::fflush(stdout);
        }
    }
    return 0;
}

int launch(const std::string &name, int settle_ms, char **command) {
    Display display;
    display.watch_top_level_windows();
    const int64_t started = now_ns();
    const pid_t child = fork();
    if (child == 0) {
        // Its log lines are no figures: they go where our messages go.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    const int pidfd = open_pidfd(child);
    const auto [window, mapped] = display.wait_for_map(name, started + 60'000'000'000, pidfd);
    if (window == XCB_NONE) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        fail(std::string(command[0]) + " showed no window named '" + name + "'");
    }
    if (wait_for_end(pidfd, settle_ms))
        fail(std::string(command[0]) + " ended by itself");
    const long peak_kb = peak_rss_kb(child);
    kill(child, SIGTERM);
    if (!wait_for_end(pidfd, 5000))
        kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("%.3f %ld\n", ms_between(started, mapped), peak_kb);
    return 0;
}

int press_escape(const std::string &name, pid_t pid) {
    constexpr xcb_keysym_t ESCAPE = 0xff1b;
    Display display;
    const xcb_window_t window = display.window_on_screen(name, 10'000);
    const xcb_keycode_t code = display.keycode(ESCAPE);
    // There is no window manager: the window gets the focus from us, and a moment to take it.
    xcb_set_input_focus(display.connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    display.sync();
    poll(nullptr, 0, 100);
    const int pidfd = open_pidfd(pid);
    const int64_t pressed = now_ns();
    display.press_key(code);
    if (!wait_for_end(pidfd, 10'000))
        fail("process " + std::to_string(pid) + " still runs 10 s after Escape");
    std::printf("%.3f\n", ms_between(pressed, now_ns()));
    return 0;
}

int send_signal(pid_t pid, const std::string &name) {
    static const std::map<std::string, int> signals = {{"TERM", SIGTERM}, {"KILL", SIGKILL}};
    if (!signals.contains(name))
        fail("unknown signal " + name);
    const int pidfd = open_pidfd(pid);
    const int64_t sent = now_ns();
    if (kill(pid, signals.at(name)) != 0)
        fail("cannot signal process " + std::to_string(pid));
    if (!wait_for_end(pidfd, 10'000))
        fail("process " + std::to_string(pid) + " still runs 10 s after SIG" + name);
    std::printf("%.3f\n", ms_between(sent, now_ns()));
    return 0;
}

// A server that takes the connection and then says nothing: what a client sees of a host that
// has stopped answering, without leaving this machine.
int silent_server() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fail("cannot listen on 127.0.0.1");
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    std::vector<int> held; // open, so the clients wait for an answer
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            held.push_back(client);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "owner-watch" && args.size() == 1)
        return owner_watch();
    if (command == "launch" && args.size() >= 4)
        return launch(args[1], std::stoi(args[2]), argv + 4);
    if (command == "wait-window" && args.size() == 3) {
        Display().window_on_screen(args[1], std::stoi(args[2]));
        return 0;
    }
    if (command == "escape" && args.size() == 3)
        return press_escape(args[1], std::stoi(args[2]));
    if (command == "signal" && args.size() == 3)
        return send_signal(std::stoi(args[1]), args[2]);
    if (command == "silent-server" && args.size() == 1)
        return silent_server();
    std::fprintf(stderr, "usage: bench_x11 owner-watch | launch NAME SETTLE_MS COMMAND... | "
                         "wait-window NAME TIMEOUT_MS | escape NAME PID | signal PID SIGNAL | "
                         "silent-server\n");
    return 2;
}
