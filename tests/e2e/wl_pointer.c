// A pointer for a headless wlroots compositor, which has no mouse of its own:
// without one the seat offers no pointer to its clients and a click reaches
// nobody. Stays for the whole run so that the seat keeps its pointer, and
// reads commands from standard input, one a line:
//   click X Y        move there and click the left button
//   move X Y         move there
//   layout W H       the outputs' layout has grown to this size
// X and Y are in the layout of the compositor's outputs, whose size is given
// on the command line. Answers "ok" once the compositor has taken each one.
//
// The virtual-pointer interfaces are written out here rather than generated,
// since Debian ships no file of that protocol.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static const struct wl_interface zwlr_virtual_pointer_v1_interface;

static const struct wl_interface* create_types[] = {&wl_seat_interface, &zwlr_virtual_pointer_v1_interface};
static const struct wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", create_types},
    {"destroy", "", NULL},
};
static const struct wl_interface zwlr_virtual_pointer_manager_v1_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, NULL};

static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},
    {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},
    {"axis", "uuf", no_types},
    {"frame", "", no_types},
    {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},
    {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface zwlr_virtual_pointer_v1_interface = {
    "zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, NULL};

enum { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
enum { kLeftButton = 0x110 };  // BTN_LEFT

static struct wl_seat* seat;
static struct wl_proxy* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <layout width> <layout height>\n", argv[0]);
        return 2;
    }
    uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl_pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "wl_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct wl_proxy* pointer = wl_proxy_marshal_constructor(manager, 0, &zwlr_virtual_pointer_v1_interface, seat, NULL);
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[16];
        unsigned x, y;
        if (sscanf(line, "%15s %u %u", command, &x, &y) != 3) {
            printf("bad command\n");
            fflush(stdout);
            continue;
        }
        if (strcmp(command, "layout") == 0) {
            width = x;
            height = y;
            printf("ok\n");
            fflush(stdout);
            continue;
        }
        wl_proxy_marshal(pointer, kMotionAbsolute, now_ms(), x, y, width, height);
        wl_proxy_marshal(pointer, kFrame);
        if (strcmp(command, "click") == 0) {
            wl_proxy_marshal(pointer, kButton, now_ms(), kLeftButton, 1);
            wl_proxy_marshal(pointer, kFrame);
            wl_display_roundtrip(display);
            wl_proxy_marshal(pointer, kButton, now_ms(), kLeftButton, 0);
            wl_proxy_marshal(pointer, kFrame);
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "wl_pointer: the compositor went away\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    wl_proxy_marshal(pointer, 8);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
