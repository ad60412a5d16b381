#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "app/card_view.h"
#include "engine/card_display.h"
#include "engine/decks.h"
#include "engine/play_state.h"
#include "engine/random.h"
#include "engine/reveal_cycle.h"
#include "panel/auto_advance.h"
#include "panel/deck_buttons.h"
#include "panel/deck_mark.h"
#include "panel/focus_return.h"
#include "panel/screen_awake.h"
#include "panel/settings.h"
#include "platform/idle_inhibit.h"
#include "platform/screen_watch.h"
#include "speech/gate.h"
#include "ui/form.h"
#include "ui/form2_layout.h"

namespace app {

// The main window ("Form2"), which the child plays in: it owns the controls
// and the play state and joins every event to its handler.
class Form2 : public ui::Form {
    Q_OBJECT
public:
    using VoiceFactory = std::function<std::unique_ptr<speech::Voice>()>;
    // The start-up pause: passes of the event pump before the deck mark shows,
    // every event handled in them; a pass with nothing to do costs under a
    // microsecond, so about a second in all.
    static constexpr int kStartupPasses = 1'200'000;

    explicit Form2(VoiceFactory makeVoice, int startupPasses = kStartupPasses);

    // The window that Close unloads after this one, and that this one stays
    // above, or is drawn inside (where windows cannot stay above others).
    void SetBackdrop(ui::Form* backdrop, bool inside = false);

    const engine::PlayState& State() const { return state_; }
    const ui::Form2Controls& Controls() const { return c_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void Form_Load();
    void Form_Click();
    void Form_Activate();
    void Form_FocusWanted();
    void cmd1_Click();
    void cmd1_KeyDown();

    void cmdColors_Click();
    void cmdShapes_Click();
    void cmdLetters_Click();
    void cmdNumbers_Click();

    void cmdColorsx_KeyUp(int keyCode, int shift);
    void cmdShapesx_KeyUp(int keyCode, int shift);
    void cmdLettersx_KeyUp(int keyCode, int shift);
    void cmdNumbersx_KeyUp(int keyCode, int shift);
    void PressOnSpacebar(engine::Deck deck, int keyCode);
    void lblPress_Click();
    void lblBrix2_Click();
    void Form1_MouseUp();
    void Frame1_Click();
    void FrameSetTimer_Click();
    void FrameSetMax_Click();
    void FrameOrder_Click();
    void FrameLetters_Click();
    void FrameSound_Click();

    void ListOrder_Click();
    void ListUpper_Click();
    void ListSound_Click();
    void comboSetMaxNum_Click();
    void comboSetTimer_Click();
    void comboSetMaxNum_CloseUp();
    void comboSetTimer_CloseUp();
    void Text1_Change();
    void Text1_Click();
    void Text1_KeyDown(int keyCode, int shift);
    void Text1_MenuClosed();
    void cmdSetName_Click();
    void Timer1_Timer();
    void Screen_Change();

    void ConnectHandlers();

    ui::Form2Controls c_;
    ControlsCardView view_;
    engine::PlayState state_;
    engine::Random random_;
    speech::SpeechGate gate_;
    engine::Decks decks_;
    panel::DeckMark mark_;
    engine::CardDisplay display_;
    engine::RevealCycle cycle_;
    panel::DeckButtons deckButtons_;
    panel::Settings settings_;
    std::unique_ptr<platform::IdleInhibitor> idle_;
    panel::ScreenAwake awake_;
    panel::AutoAdvance autoAdvance_;
    panel::FocusReturn focusReturn_;
    platform::PrimaryScreenWatch screens_;

    VoiceFactory makeVoice_;
    int startupPasses_;
    bool pauseOver_ = false;
    QPointer<ui::Form> backdrop_;
};

}  // namespace app
