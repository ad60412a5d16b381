/*
 * Forwards any change of the primary screen, or of its full or panel-free area, as Changed. Follow
 * moves both geometry connections to the current primary screen; it runs at construction and
 * before each switch is passed on.
 */
#include "platform/screen_watch.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

PrimaryScreenWatch::PrimaryScreenWatch(QObject* parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] {
        Follow();
        emit Changed();
    });
    Follow();
}

void PrimaryScreenWatch::Follow()
{
    // Dropped first so the old screen no longer counts; with no primary screen, none remain.
    disconnect(geometry_);
    disconnect(available_);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    geometry_ = connect(screen, &QScreen::geometryChanged, this, &PrimaryScreenWatch::Changed);
    available_ = connect(screen, &QScreen::availableGeometryChanged, this, &PrimaryScreenWatch::Changed);
}

}  // namespace platform
