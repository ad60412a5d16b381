#pragma once
// The Wayland desktop the test runs on, driven and read through the
// compositor's own ways in: its input (so that its shortcuts see the keys),
// its window list and its screenshots, where it has them. One small interface
// with a backend per compositor; the runner (run_wayland.sh) names which in
// E2E_COMPOSITOR and starts it.

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

namespace e2e {

struct Toplevel {
    qint64 pid = 0;
    QString app;  // Wayland app_id, or the X class of an XWayland window
    QString title;
    QString workspace;
    QString output;
    QRect rect;
    bool fullscreen = false;
    bool focused = false;
    bool inhibitIdle = false;  // the compositor keeps the screen on for it
};

// Where the compositor's attention is at one moment.
struct Desk {
    QString workspace;              // the focused one
    QRect output;                   // the primary output, where the program belongs
    QHash<QString, QRect> outputs;  // every output by name
    QVector<Toplevel> views;
    const Toplevel* Focused() const;
    // The windows of every other process.
    QVector<Toplevel> OthersThan(qint64 pid) const;
    QString Describe() const;
};

class Compositor {
public:
    // The backend E2E_COMPOSITOR names; null (and why) if it cannot be driven.
    static std::unique_ptr<Compositor> FromEnvironment(QString* why);
    virtual ~Compositor() = default;

    virtual QString Name() const = 0;
    virtual QSize OutputSize() const = 0;
    // A key with modifiers, by X keysym names: "space", "super+2",
    // "super+shift+q", "alt+Tab", "super+Page_Down", or "super" alone.
    // Pressed in order, released in reverse.
    virtual bool Keys(const QString& combo) = 0;
    // A left click at a point of the output.
    virtual bool Click(QPoint p) = 0;
    // Where the pointer goes back to after each click, where it would
    // otherwise stand in a screenshot. XWayland drops the first click that
    // comes into a window from another, so this had better be on the window
    // the clicks go to.
    virtual void RestPointerAt(QPoint p) = 0;
    // nullopt where the compositor does not tell.
    virtual std::optional<Desk> State() = 0;
    // A null image where the compositor gives none.
    virtual QImage Screenshot() = 0;
    // Makes the compositor refuse keyboard-shortcut inhibitors to the
    // program's windows opened from now on; false where it cannot.
    virtual bool RefuseInhibitors() = 0;
    // Lets the focused window's inhibitor through after all, as a user
    // changing that setting would.
    virtual bool GrantInhibitors() = 0;
    // Plugs in another output of this size to the right of the others, for
    // the rest of the run; false where the compositor cannot. Its place in
    // the layout, where it can.
    virtual bool AddOutput(QSize size, QRect* placed = nullptr) = 0;
    // Unplugs an output, by its place from the left; false where the
    // compositor cannot (headless sway 1.7 cannot disable an output at all).
    virtual bool RemoveOutput(int index) = 0;
    // Sets the first output's scale; false where the compositor cannot.
    virtual bool SetScale(double scale) = 0;
    // The first output alone, in its own pixels (twice its logical size at
    // scale 2); a null image where the compositor gives none.
    virtual QImage FirstOutputShot() = 0;
    // Moves the focus to the output under a point, as a parent working on
    // another screen has it before the start; false where it cannot.
    virtual bool FocusOutputAt(QPoint p) = 0;
    // Puts the desk back after a shortcut got through, so that the next one is
    // judged on its own: the first workspace, every other process's window
    // closed, this process's window focused and full-screen.
    virtual void Tidy(qint64 pid) = 0;
};

// Pixels in a part of a screenshot with any channel above a level: 40 tells
// anything from black, 150 text in white or yellow from a grey background.
int LitPixels(const QImage& shot, QRect area, int above = 40);

}  // namespace e2e
