#include "panel/focus_return.h"

namespace panel {

namespace {
constexpr int kSpacebar = 32;
}

void FocusReturn::PopupClosed() { mark_.ShowCategoryCheck(); }

void FocusReturn::ClickedAside() { mark_.ShowCategoryCheck(); }

// The press comes first, so that it meets everything as a press on the card
// always did; a color or shape card gives the keyboard back by itself.
void FocusReturn::CardClicked()
{
    cycle_.PressCategory();
    mark_.ShowCategoryCheck();
}

// No name begins with a space: a space in the box while it holds no name
// (just emptied by a click, or never typed in) is a child at the spacebar,
// and the keyboard goes back to the deck with the key, whose release then
// presses it. Once a name is begun, spaces are typed into it.
void FocusReturn::NameKeyDown(int keyCode)
{
    if (keyCode == kSpacebar && childName_.empty())
        mark_.ShowCategoryCheck();
}

}  // namespace panel
