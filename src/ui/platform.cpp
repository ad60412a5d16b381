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
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    if (wayland::OffersShortcutsInhibitor()) {
        // XWayland still serves where Qt's Wayland plugin is missing.
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    } else if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        gCannotHoldKeys = true;
    }
}

bool CompositorCannotHoldKeys() { return gCannotHoldKeys; }

bool OneSurface() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

}  // namespace ui
