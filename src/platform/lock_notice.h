#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QString>

namespace platform {

// Tells the parent, at the top of the screen, that the keyboard is not held
// and how to let the program hold it, and, where the login screen offers the
// program's own session, that this session holds. A child can neither
// dismiss it nor act on it: it takes no focus, and clicks fall through it to
// whatever lies beneath. Hidden until Show; the lock hides it again once the
// keyboard is held.
//
// Every word shows on every screen the program supports: on the backdrop
// above the main window where the screen leaves room there, otherwise over
// the main window's top (its slogan and title), clear of Close and the card,
// in a smaller type where it must be.
class LockNotice : public QLabel {
    Q_OBJECT
public:
    enum class Why {
        NoWayOnThisDesktop,  // the compositor lets no program hold its shortcuts
        Refused,             // it can, but has not let this program (yet)
    };
    static constexpr int kPixelSize = 18;
    static constexpr int kSmallestPixelSize = 10;

    // On the backdrop, and over the main window (front) where it must be:
    // drawn inside the same surface and raised above it, or, where the main
    // window is a window of its own, drawn inside it.
    LockNotice(QWidget* backdrop, QWidget* front);

    // The words for this desktop: GNOME's own, and the session where the
    // login screen offers it.
    void Show(Why why);
    void Show(Why why, bool gnome, bool sessionOffered);
    static QString Text(Why why, bool gnome, bool sessionOffered);
    // Hidden by the lock once the keyboard is held, it stays hidden until
    // the next Show, whatever moves meanwhile.
    void setVisible(bool visible) override;

    // The part of the front window, in its own pixels, that the notice may
    // lie over where the screen leaves no room above the window (the main
    // window's slogan and title, clear of Close and the card): told by
    // whatever lays that window out, again whenever its scale changes. None
    // where it was never told.
    static void SetRoomOnFront(QWidget* front, QRect room);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QRect RoomOnFront(const QWidget* front);
    void Place();
    bool FitsAt(int pixelSize, QSize box);

    QPointer<QWidget> backdrop_;
    QPointer<QWidget> front_;
    bool told_ = false;
    bool shown_ = false;
    bool placing_ = false;
};

}  // namespace platform
