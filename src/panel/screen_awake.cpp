/*
 * Holds the inhibitor when ticking starts and releases it on stop or destruction, acting only on a
 * change.
 */
#include "panel/screen_awake.h"

namespace panel {

ScreenAwake::~ScreenAwake() { Advancing(false); }

void ScreenAwake::Advancing(bool ticking)
{
    if (ticking == held_)
        return;
    held_ = ticking;
    if (inhibitor_ == nullptr)
        return;
    if (ticking)
        inhibitor_->Hold();
    else
        inhibitor_->Release();
}

}  // namespace panel
