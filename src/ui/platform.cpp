/*
 * Chooses Qt's platform plugin from what the Wayland compositor offers and records whether keys
 * cannot be held; ChoosePlatform must run before the QGuiApplication exists for QT_QPA_PLATFORM to
 * take effect.
 */
#include "ui/platform.h"

#include <QGuiApplication>
#include <QtGlobal>

#include "ui/wayland.h"

namespace ui {

namespace {
bool gCannotHoldKeys = false;
}

void ChoosePlatform()
{
    gCannotHoldKeys = false;
    // A platform the user set is left as it is, and without a Wayland display there is nothing to
    // ask.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    switch (wayland::OffersShortcutsInhibitor()) {
    case wayland::Inhibiting::Offered:
        // XWayland still serves where Qt's Wayland plugin is missing.
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        break;
    case wayland::Inhibiting::NotOffered:
        // Falls back to X11 only where an X display exists, and only then flags the keys as
        // unholdable.
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            gCannotHoldKeys = true;
        }
        break;
    case wayland::Inhibiting::NoCompositor:  // a name left over from elsewhere
        break;
    }
}

bool CompositorCannotHoldKeys() { return gCannotHoldKeys; }

bool OneSurface() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

}  // namespace ui
