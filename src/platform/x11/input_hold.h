#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace platform::x11 {

// Window-manager keys (Alt+Tab, Super, Alt+Space, Alt+F4) and pointer
// gestures (Alt+wheel, Alt+drag, Super+drag) do nothing outside the program
// while it holds the keyboard and the pointer; with owner events, keys still
// go to whichever of the program's own windows has the focus, and clicks to
// the window under the pointer. Taken whenever the front window is active,
// and taken back in the same breath as the program's own drop-down lists and
// menus let them go.
class InputHold : public QObject {
public:
    // For the front window `front` (X window `window`); holds nothing where
    // the window is 0 (not X11).
    InputHold(QWidget* front, std::uint32_t window);
    ~InputHold() override;

    // Takes the keyboard, and the pointer where it is free, while the front
    // window is shown. Where the server refuses the keyboard (another client
    // holds it) the program carries on without the hold.
    void Take();
    // Lets the server, the keyboard and the pointer go.
    void Release();
    // Learns the input extension's number, by which its key and button events
    // are told apart; until then only the core ones are.
    void FindInputExtension();
    // Each X event the program reads, before it is handled.
    void BeforeEvent(const void* message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Grab();
    void Ungrab();
    bool KeyOrButton(const void* message) const;
    void HoldServer();
    void ReleaseServer();

    QPointer<QWidget> front_;
    std::uint32_t window_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
    bool serverHeld_ = false;
    std::uint8_t inputExtension_ = 0;
};

}  // namespace platform::x11
