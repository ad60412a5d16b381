#pragma once

#include "platform/idle_inhibit.h"

namespace panel {

// Keeps the screen from blanking while the cards advance by themselves, and
// only then: a child at the keys keeps it awake anyway, and a screen kept on
// for nobody would only burn. Held once when the auto-advance starts, however
// often its period changes, and let go once when it stops or the program ends.
class ScreenAwake {
public:
    explicit ScreenAwake(platform::IdleInhibitor* inhibitor) : inhibitor_(inhibitor) {}
    ~ScreenAwake();
    ScreenAwake(const ScreenAwake&) = delete;
    ScreenAwake& operator=(const ScreenAwake&) = delete;

    // The auto-advance timer as it now is: ticking or not.
    void Advancing(bool ticking);
    bool Held() const { return held_; }

private:
    platform::IdleInhibitor* inhibitor_;
    bool held_ = false;
};

}  // namespace panel
