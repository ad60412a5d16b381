#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

#include "platform/idle_inhibit.h"

namespace platform {

// The desktops' way (GNOME, KDE Plasma, Xfce and others, on X11 and Wayland
// alike): org.freedesktop.ScreenSaver's Inhibit on the session bus, which
// answers with a cookie that UnInhibit hands back. Asked without waiting for
// the answer, so a slow or missing service never holds the program up; where
// nobody answers, nothing happens. Only a session bus that is already there
// is used: none is started for this.
class ScreenSaverInhibitor : public QObject, public IdleInhibitor {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.ScreenSaver";
    static constexpr char kPath[] = "/org/freedesktop/ScreenSaver";

    ScreenSaverInhibitor();
    ~ScreenSaverInhibitor() override;

    void Hold() override;
    void Release() override;

private:
    bool BusThere() const;
    void Answered(std::optional<std::uint32_t> cookie);
    void UnInhibit(std::uint32_t cookie);

    bool wanted_ = false;
    bool asking_ = false;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace platform
