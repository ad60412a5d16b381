// A spacebar for a wlroots compositor (sway), through its virtual-keyboard
// protocol, so that the key takes the compositor's own path to the focused
// window, as a real keyboard's does. Stays for the whole run and reads one
// command a line from standard input: "down" or "up". Answers "ok NS" once
// the compositor has taken the key, NS being CLOCK_MONOTONIC in nanoseconds
// at that moment, so that the caller can time what follows from it.
//
// The protocol's interfaces are written out here rather than generated, since
// Debian ships no file of that protocol.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

static const struct wl_interface zwp_virtual_keyboard_v1_interface;

static const struct wl_interface* create_types[] = {&wl_seat_interface, &zwp_virtual_keyboard_v1_interface};
static const struct wl_message manager_requests[] = {
    {"create_virtual_keyboard", "on", create_types},
};
static const struct wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, manager_requests, 0, NULL};

static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL};
static const struct wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types},
    {"key", "uuu", no_types},
    {"modifiers", "uuuu", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface zwp_virtual_keyboard_v1_interface = {
    "zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, NULL};

enum { kKeymap = 0, kKey = 1, kModifiers = 2, kDestroy = 3 };
enum { kXkbV1 = 1, kSpace = 57 };  // KEY_SPACE; its XKB key code is 8 more

// One key: the spacebar. The client with the focus gets this keymap.
static const char keymap[] = "xkb_keymap {\n"
                             "xkb_keycodes \"bench\" { minimum = 8; maximum = 255; <SPCE> = 65; };\n"
                             "xkb_types \"bench\" { include \"complete\" };\n"
                             "xkb_compatibility \"bench\" { include \"complete\" };\n"
                             "xkb_symbols \"bench\" { key <SPCE> { [ space ] }; };\n"
                             "};\n";

static struct wl_seat* seat;
static struct wl_proxy* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl_spacebar: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "wl_spacebar: the compositor offers no virtual keyboard\n");
        return 1;
    }
    struct wl_proxy* keyboard =
        wl_proxy_marshal_constructor(manager, 0, &zwp_virtual_keyboard_v1_interface, seat, NULL);
    int fd = memfd_create("wl_spacebar-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, keymap, sizeof keymap) != (ssize_t)sizeof keymap) {
        fprintf(stderr, "wl_spacebar: no keymap\n");
        return 1;
    }
    wl_proxy_marshal(keyboard, kKeymap, kXkbV1, fd, (uint32_t)sizeof keymap);
    wl_proxy_marshal(keyboard, kModifiers, 0, 0, 0, 0);
    wl_display_roundtrip(display);
    close(fd);
    printf("ready\n");
    fflush(stdout);

    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        const int down = strncmp(line, "down", 4) == 0;
        if (!down && strncmp(line, "up", 2) != 0) {
            printf("bad command\n");
            fflush(stdout);
            continue;
        }
        wl_proxy_marshal(keyboard, kKey, (uint32_t)(now_ns() / 1000000), kSpace, down ? 1 : 0);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "wl_spacebar: the compositor went away\n");
            return 1;
        }
        printf("ok %lld\n", now_ns());
        fflush(stdout);
    }
    wl_proxy_marshal(keyboard, kDestroy);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
