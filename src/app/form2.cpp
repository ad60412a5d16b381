#include "app/form2.h"

#include "speech/phrases.h"
#include "ui/application.h"
#include "ui/try.h"

namespace app {

namespace {

constexpr int kSpacebar = 32;

using engine::Deck;
using ui::Try;

}  // namespace

Form2::Form2(VoiceFactory makeVoice, int startupPasses)
    : ui::Form(QStringLiteral("Form2")),
      c_(ui::BuildForm2(*this)),
      view_(c_),
      gate_(state_.settings.sound, state_.voice, state_.decks.letterText),
      decks_(state_, state_.decks, random_),
      mark_(state_.cycle.category, {{{Deck::Numbers, c_.picNumbersCheck, c_.cmdNumbersx},
                                     {Deck::Letters, c_.picLettersCheck, c_.cmdLettersx},
                                     {Deck::Shapes, c_.picShapesCheck, c_.cmdShapesx},
                                     {Deck::Colors, c_.picColorsCheck, c_.cmdColorsx}}}),
      display_(state_, state_.card, view_, [this] { mark_.ShowCategoryCheck(); }),
      cycle_(state_, state_.cycle, decks_, display_, gate_, view_),
      deckButtons_(mark_, gate_, cycle_, decks_, display_, view_),
      settings_(state_.settings, mark_, gate_, random_,
                {c_.ListOrder, c_.ListUpper, c_.ListSound, c_.comboSetMaxNum, c_.Text1}),
      idle_(platform::MakeIdleInhibitor(this)),
      awake_(idle_.get()),
      autoAdvance_(state_.timer, mark_, gate_, cycle_, awake_, c_.comboSetTimer, c_.Timer1),
      focusReturn_(mark_, cycle_, state_.settings.childName),
      makeVoice_(std::move(makeVoice)),
      startupPasses_(startupPasses)
{
    ConnectHandlers();
}

void Form2::SetBackdrop(ui::Form* backdrop, bool inside)
{
    backdrop_ = backdrop;
    StayAbove(backdrop, inside);
    if (backdrop)
        connect(backdrop, &ui::Form::MouseUp, this, &Form2::Form1_MouseUp);
}

void Form2::ConnectHandlers()
{
    connect(this, &ui::Form::Load, this, &Form2::Form_Load);
    connect(this, &ui::Form::Click, this, &Form2::Form_Click);
    connect(this, &ui::Form::Activate, this, &Form2::Form_Activate);
    connect(this, &ui::Form::FocusWanted, this, &Form2::Form_FocusWanted);
    connect(c_.cmd1, &ui::CommandButton::Click, this, &Form2::cmd1_Click);
    connect(c_.cmd1, &ui::CommandButton::KeyDown, this, &Form2::cmd1_KeyDown);
    connect(c_.cmdColors, &ui::CommandButton::Click, this, &Form2::cmdColors_Click);
    connect(c_.cmdShapes, &ui::CommandButton::Click, this, &Form2::cmdShapes_Click);
    connect(c_.cmdLetters, &ui::CommandButton::Click, this, &Form2::cmdLetters_Click);
    connect(c_.cmdNumbers, &ui::CommandButton::Click, this, &Form2::cmdNumbers_Click);
    connect(c_.cmdColorsx, &ui::CommandButton::KeyUp, this, &Form2::cmdColorsx_KeyUp);
    connect(c_.cmdShapesx, &ui::CommandButton::KeyUp, this, &Form2::cmdShapesx_KeyUp);
    connect(c_.cmdLettersx, &ui::CommandButton::KeyUp, this, &Form2::cmdLettersx_KeyUp);
    connect(c_.cmdNumbersx, &ui::CommandButton::KeyUp, this, &Form2::cmdNumbersx_KeyUp);
    connect(c_.lblPress, &ui::Label::Click, this, &Form2::lblPress_Click);
    connect(c_.lblBrix2, &ui::Label::Click, this, &Form2::lblBrix2_Click);
    connect(c_.Frame1, &ui::Frame::Click, this, &Form2::Frame1_Click);
    connect(c_.FrameSetTimer, &ui::Frame::Click, this, &Form2::FrameSetTimer_Click);
    connect(c_.FrameSetMax, &ui::Frame::Click, this, &Form2::FrameSetMax_Click);
    connect(c_.FrameOrder, &ui::Frame::Click, this, &Form2::FrameOrder_Click);
    connect(c_.FrameLetters, &ui::Frame::Click, this, &Form2::FrameLetters_Click);
    connect(c_.FrameSound, &ui::Frame::Click, this, &Form2::FrameSound_Click);
    connect(c_.ListOrder, &ui::ListBox::Click, this, &Form2::ListOrder_Click);
    connect(c_.ListUpper, &ui::ListBox::Click, this, &Form2::ListUpper_Click);
    connect(c_.ListSound, &ui::ListBox::Click, this, &Form2::ListSound_Click);
    connect(c_.comboSetMaxNum, &ui::ComboBox::Click, this, &Form2::comboSetMaxNum_Click);
    connect(c_.comboSetTimer, &ui::ComboBox::Click, this, &Form2::comboSetTimer_Click);
    connect(c_.comboSetMaxNum, &ui::ComboBox::CloseUp, this, &Form2::comboSetMaxNum_CloseUp);
    connect(c_.comboSetTimer, &ui::ComboBox::CloseUp, this, &Form2::comboSetTimer_CloseUp);
    connect(c_.Text1, &ui::TextBox::Change, this, &Form2::Text1_Change);
    connect(c_.Text1, &ui::TextBox::Click, this, &Form2::Text1_Click);
    connect(c_.Text1, &ui::TextBox::KeyDown, this, &Form2::Text1_KeyDown);
    connect(c_.Text1, &ui::TextBox::MenuClosed, this, &Form2::Text1_MenuClosed);
    connect(c_.cmdSetName, &ui::CommandButton::Click, this, &Form2::cmdSetName_Click);
    connect(c_.Timer1, &ui::TimerControl::Timer, this, &Form2::Timer1_Timer);
    connect(&screens_, &platform::PrimaryScreenWatch::Changed, this, &Form2::Screen_Change);
}

void Form2::Form_Load()
{
    Try([&] { SetTopmost(); });
    Try([&] { state_.voice = makeVoice_ ? makeVoice_() : nullptr; });
    // The rest of the play state was made with its start values: the next
    // press reveals, numbers from 1 up to 10, sound on, in order, upper case,
    // and the five one-shot flags set for the selections below.
    Try([&] { c_.lblNumberLetter->setVisible(true); });
    Try([&] { display_.CenterShapeImages(); });
    Try([&] { display_.CenterColorImages(); });
    Try([&] { gate_.Say(std::string(speech::phrases::kGreeting)); });
    Try([&] { c_.comboSetTimer->SetListIndex(0); });
    Try([&] { c_.comboSetMaxNum->SetListIndex(9); });
    Try([&] { c_.ListOrder->SetSelected(0); });
    Try([&] { c_.ListUpper->SetSelected(1); });
    Try([&] { c_.ListSound->SetSelected(0); });
    Try([&] { Show(); });
    // Events keep flowing through the pause; a Close in it ends the run, and
    // nothing after it may touch the unloaded window.
    for (int pass = 1; pass <= startupPasses_; ++pass) {
        Try([] { ui::DoEvents(); });
        if (!IsLoaded())
            return;
    }
    pauseOver_ = true;
    Try([&] { c_.picNumbersCheck->setVisible(true); });
    Try([&] { Show(); });
}

void Form2::Form_Click() { mark_.ShowCategoryCheck(); }

// Drawn inside its backdrop, the window may first be active with no control
// focused (another screen's backdrop had the keyboard first): the spacebar
// then goes to the deck in play. Not before the start-up pause is over, whose
// end is what shows the first check mark: painted at the moment the window
// is mapped, mutter can leave it off the screen until that spot is drawn again.
void Form2::Form_Activate()
{
    if (pauseOver_ && !HoldsFocus())
        mark_.ShowCategoryCheck();
}

// The same for keys that another screen's backdrop passes on.
void Form2::Form_FocusWanted() { mark_.ShowCategoryCheck(); }

void Form2::cmd1_Click()
{
    Unload();
    if (backdrop_)
        backdrop_->Unload();
}

// Tab and Shift+Tab go between two stops only, Close and the key-catcher of
// the deck in play: a Tab on from Close gives the spacebar back to the deck
// the check mark shows, never to another one.
bool Form2::focusNextPrevChild(bool)
{
    if (focusWidget() == c_.cmd1)
        mark_.ShowCategoryCheck();
    else
        c_.cmd1->setFocus(Qt::TabFocusReason);
    return true;
}

// Close is for the mouse alone, yet Tab reaches it (or a press that slid off
// it leaves it the focus): any key on it hands the keyboard back to the deck
// in play, so that the same key's release, a spacebar's, presses that deck.
void Form2::cmd1_KeyDown() { mark_.ShowCategoryCheck(); }

void Form2::cmdColors_Click() { deckButtons_.Choose(Deck::Colors); }
void Form2::cmdShapes_Click() { deckButtons_.Choose(Deck::Shapes); }
void Form2::cmdLetters_Click() { deckButtons_.Choose(Deck::Letters); }
void Form2::cmdNumbers_Click() { deckButtons_.Choose(Deck::Numbers); }

// Each key-catcher presses its own deck, whatever deck is in play.
void Form2::PressOnSpacebar(Deck deck, int keyCode)
{
    if (keyCode == kSpacebar)
        cycle_.Press(deck);
}

void Form2::cmdColorsx_KeyUp(int keyCode, int) { PressOnSpacebar(Deck::Colors, keyCode); }
void Form2::cmdShapesx_KeyUp(int keyCode, int) { PressOnSpacebar(Deck::Shapes, keyCode); }
void Form2::cmdLettersx_KeyUp(int keyCode, int) { PressOnSpacebar(Deck::Letters, keyCode); }
void Form2::cmdNumbersx_KeyUp(int keyCode, int) { PressOnSpacebar(Deck::Numbers, keyCode); }

void Form2::lblPress_Click() { focusReturn_.CardClicked(); }
// Connected on purpose, and empty: a click on the web address does nothing,
// and as the label keeps the click it is no click on the window either.
void Form2::lblBrix2_Click() {}

// A child's click anywhere around the settings, on a backdrop (every screen's)
// or the grey of the panel, gives the spacebar back to the deck; the drop-down
// lists and the name box's menu do so as they close, picked from or not.
void Form2::Form1_MouseUp() { focusReturn_.ClickedAside(); }
void Form2::Frame1_Click() { focusReturn_.ClickedAside(); }
void Form2::FrameSetTimer_Click() { focusReturn_.ClickedAside(); }
void Form2::FrameSetMax_Click() { focusReturn_.ClickedAside(); }
void Form2::FrameOrder_Click() { focusReturn_.ClickedAside(); }
void Form2::FrameLetters_Click() { focusReturn_.ClickedAside(); }
void Form2::FrameSound_Click() { focusReturn_.ClickedAside(); }
void Form2::comboSetMaxNum_CloseUp() { focusReturn_.PopupClosed(); }
void Form2::comboSetTimer_CloseUp() { focusReturn_.PopupClosed(); }
void Form2::Text1_MenuClosed() { focusReturn_.PopupClosed(); }
void Form2::Text1_KeyDown(int keyCode, int) { focusReturn_.NameKeyDown(keyCode); }

void Form2::ListOrder_Click() { settings_.OrderPicked(); }
void Form2::ListUpper_Click() { settings_.CasePicked(); }
void Form2::ListSound_Click() { settings_.SoundPicked(); }
void Form2::comboSetMaxNum_Click() { settings_.MaxNumberPicked(); }
void Form2::comboSetTimer_Click() { autoAdvance_.PeriodPicked(); }
void Form2::Text1_Change() { settings_.NameChanged(); }
void Form2::Text1_Click() { settings_.NameClicked(); }
void Form2::cmdSetName_Click() { settings_.SetName(); }
void Form2::Timer1_Timer() { autoAdvance_.Tick(); }
// A changed screen must not leave Close or the card beyond its edge.
void Form2::Screen_Change() { ui::FitToPrimaryScreen(*this); }

}  // namespace app
