// Owns the Wayland selection through data-control, the way a clipboard tool does without
// focus, offering the bytes read from standard input in each --type (text/plain;charset=utf-8
// when none is given). Reports on standard output when it owns the selection ("owned") and each
// request it receives ("request TYPE"), so that a test can tell that the program under test has
// looked. --hint also offers x-kde-passwordManagerHint, as password managers mark a secret;
// --hang takes each request's pipe and never writes it, as a stuck program does. Ends when
// another client takes the selection.
//
//   wayland_test_owner [--hint] [--hang] [--type TYPE]... <TEXT
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Owner {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    std::string text;
    bool hang = false;
    bool cancelled = false;
    std::vector<int> held; // the pipes of --hang, kept open
};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface,
               uint32_t version) {
    auto &owner = *static_cast<Owner *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !owner.seat)
        owner.seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
             version >= 2)
        owner.manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
}
void on_global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

void on_send(void *data, zwlr_data_control_source_v1 *, const char *mime_type, int fd) {
    auto &owner = *static_cast<Owner *>(data);
    std::printf("request %s\n", mime_type);
    std::fflush(stdout);
    if (owner.hang) {
        owner.held.push_back(fd);
        return;
    }
    const char *bytes = owner.text.data();
    size_t left = owner.text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written <= 0)
            break;
        bytes += written;
        left -= size_t(written);
    }
    ::close(fd);
}
void on_cancelled(void *data, zwlr_data_control_source_v1 *) {
    static_cast<Owner *>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener source_listener = {on_send, on_cancelled};

} // namespace

int main(int argc, char **argv) {
    Owner owner;
    std::vector<std::string> types;
    bool hint = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--hint")
            hint = true;
        else if (argument == "--hang")
            owner.hang = true;
        else if (argument == "--type" && i + 1 < argc)
            types.push_back(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--hint] [--hang] [--type TYPE]... <TEXT\n", argv[0]);
            return 2;
        }
    }
    if (types.empty())
        types.push_back("text/plain;charset=utf-8");
    if (hint)
        types.push_back("x-kde-passwordManagerHint");
    owner.text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &owner);
    wl_display_roundtrip(display);
    if (!owner.seat || !owner.manager) {
        std::fprintf(stderr, "the compositor offers no seat or no data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(owner.manager, owner.seat);
    zwlr_data_control_source_v1 *source =
        zwlr_data_control_manager_v1_create_data_source(owner.manager);
    zwlr_data_control_source_v1_add_listener(source, &source_listener, &owner);
    for (const std::string &type : types)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("owned\n");
    std::fflush(stdout);
    while (!owner.cancelled && wl_display_dispatch(display) >= 0) {
    }
    for (const int fd : owner.held)
        ::close(fd);
    wl_display_disconnect(display);
    return 0;
}
