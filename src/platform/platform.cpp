#include "platform/platform.h"

#include <QGuiApplication>
#include <QtGlobal>

#include "platform/session.h"
#include "platform/wayland/wayland.h"

namespace platform {

namespace {
bool gCannotHoldKeys = false;
bool gNoBufferIntegration = false;
constexpr char kNoBufferIntegration[] = "none";

// Nothing here draws with OpenGL, yet Qt's Wayland plugin starts EGL all the
// same, and with it Mesa and LLVM: 50 MB more resident memory. Without a
// buffer integration it uses shared memory alone.
void SharedMemoryOnly()
{
    if (qEnvironmentVariableIsEmpty("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", kNoBufferIntegration);
        gNoBufferIntegration = true;
    }
}
}  // namespace

void ChoosePlatform()
{
    gCannotHoldKeys = false;
    gNoBufferIntegration = false;
    // The login screen's session: a client of its kiosk compositor, whatever
    // the account's environment says, and of no other (the compositor's
    // XWayland would do without the session's rules).
    if (InKioskSession()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        SharedMemoryOnly();
        return;
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    switch (wayland::OffersShortcutsInhibitor()) {
    case wayland::Inhibiting::NotOffered:
        // weston: the keys are the compositor's either way. Through XWayland
        // the main window would be a window of its own that weston leaves
        // unshown under its panel; drawn inside the backdrop it is there at
        // once, and the parent is told on it. Should Qt's Wayland plugin be
        // missing after all, XWayland serves and the parent is told there.
        gCannotHoldKeys = true;
        [[fallthrough]];
    case wayland::Inhibiting::Offered:
        // XWayland still serves where Qt's Wayland plugin is missing.
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        SharedMemoryOnly();
        break;
    case wayland::Inhibiting::NoCompositor:  // a name left over from elsewhere
        break;
    }
}

bool CompositorCannotHoldKeys() { return gCannotHoldKeys; }

bool ExpectedNote(const char* category, const QString& text)
{
    return gNoBufferIntegration && category && qstrcmp(category, "qt.qpa.wayland") == 0
           && (text.startsWith(QLatin1String("Failed to load client buffer integration"))
               || text.startsWith(QLatin1String("Available client buffer integrations")));
}

bool OneSurface() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

}  // namespace platform
