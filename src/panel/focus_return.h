#pragma once

#include <string>

#include "engine/reveal_cycle.h"
#include "panel/deck_mark.h"

namespace panel {

// A toddler's stray click never leaves the spacebar away from the deck: what
// such a click leaves behind gives the keyboard back to the deck in play, as
// a handled setting does. A parent's click in the name box still gives the
// box the keyboard, and what was typed there stays for "Set Name".
class FocusReturn {
public:
    FocusReturn(DeckMark& mark, engine::RevealCycle& cycle, const std::string& childName)
        : mark_(mark), cycle_(cycle), childName_(childName)
    {}

    // A drop-down list or a context menu has closed, with a pick or without.
    void PopupClosed();
    // A click on a backdrop, on the grey panel or on a settings frame.
    void ClickedAside();
    // A click on the card: the press of the deck in play, exactly as before,
    // and the keyboard back to that deck after it.
    void CardClicked();
    // A key going down in the name box.
    void NameKeyDown(int keyCode);

private:
    DeckMark& mark_;
    engine::RevealCycle& cycle_;
    const std::string& childName_;
};

}  // namespace panel
