// The benchmark's instrument on Wayland: prints "ready", then "<CLOCK_REALTIME ns>" whenever
// the compositor announces a new selection through data-control, the moment a copy has taken
// effect for every program that watches the clipboard.
//   bench_wayland selection-watch
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Watch {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    bool ready = false;
};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface,
               uint32_t version) {
    auto &watch = *static_cast<Watch *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !watch.seat)
        watch.seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
             version >= 2)
        watch.manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
}
void on_global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

void on_data_offer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
void on_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
    // The selection there at the start is not a copy.
    if (!static_cast<Watch *>(data)->ready || !offer)
        return;
    std::printf("%lld%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fflush(stdout);
}
void on_finished(void *, zwlr_data_control_device_v1 *) {}
void on_primary_selection(void *, zwlr_data_control_device_v1 *,
                          zwlr_data_control_offer_v1 *offer) {
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}
const zwlr_data_control_device_v1_listener device_listener = {on_data_offer, on_selection,
                                                              on_finished, on_primary_selection};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || std::string(argv[1]) != "selection-watch") {
        std::fprintf(stderr, "usage: bench_wayland selection-watch\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland compositor\n");
        return 1;
    }
    Watch watch;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &watch);
    wl_display_roundtrip(display);
    if (!watch.seat || !watch.manager) {
        std::fprintf(stderr, "the compositor offers no seat or no data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(watch.manager, watch.seat);
    zwlr_data_control_device_v1_add_listener(device, &device_listener, &watch);
    wl_display_roundtrip(display);
    watch.ready = true;
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
