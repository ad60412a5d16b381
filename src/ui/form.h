#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/lock.h"

namespace ui {

// A top-level window with the life of a form: loaded on its first Show,
// ended only by Unload. The program ends when no form is left loaded.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString& caption);
    ~Form() override;

    // The first Show raises Load before it returns, then shows the window;
    // a Show of a shown form brings it forward and activates it.
    void Show();
    // Hides and destroys the form (deferred, so a handler of one of its own
    // controls may call it).
    void Unload();
    bool IsLoaded() const { return loaded_ && !unloaded_; }

    void SetMaximised(bool maximised) { maximised_ = maximised; }
    // Centres a shown window on the primary screen again, as its first Show
    // did, after the screen or the window's size changed.
    void Recentre();
    // Keeps the window above every window that is not itself kept above.
    void SetTopmost();
    // Keeps the window above the backdrop whatever the window manager does,
    // and topmost as SetTopmost does, holding the keyboard while it is
    // active; set before the first Show. Inside: where the window system lets
    // no window keep itself above another, the form is drawn inside the
    // backdrop instead, centred on it, and is no window of its own.
    void StayAbove(Form* backdrop, bool inside = false);

    // Makes the window's native window anew, as it is shown (full-screen or
    // not, active or not), with fresh drawing buffers: Qt 6.4 takes a
    // Wayland window's scale from its output only as it makes it, and keeps
    // a window's old buffers for reuse at the same size in pixels whatever
    // the scale they were drawn at.
    void Renew();

    static int LoadedCount();
    // The keyboard's focus, as the window keeps it, is on one of this form's
    // controls (or the form itself).
    bool HoldsFocus() const;
    // A key that reached another of the program's windows, handled as if
    // this form had the keyboard: by the control that had it last, or, where
    // none had, by the one the form gives it to (FocusWanted).
    void TakeKey(QEvent* key);

signals:
    void Load();
    void Click();
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPointF position);
    // The window has become the active window.
    void Activate();
    // No control of the form has the focus, and a key is on its way.
    void FocusWanted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnOwnSurface(QPointF position) const;
    void ComeBack();
    void MakeActive();
    void GuardStacking();
    void BackInPlace();

    bool loaded_ = false;
    bool unloaded_ = false;
    bool shownOnce_ = false;
    bool maximised_ = false;
    bool pressOnSurface_ = false;
    bool closing_ = false;
    QPointer<Form> backdrop_;
    std::unique_ptr<platform::Lock> lock_;
    platform::RepairBudget placeBudget_;
    bool placeCheckDue_ = false;
};

}  // namespace ui
