#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

#include "platform/lock.h"
#include "platform/wayland/wayland.h"

class QWindow;

namespace platform {

class LockNotice;

// On Wayland a client can neither grab the keyboard nor keep a window above
// others. The main window is drawn inside its full-screen backdrop (one
// surface, so nothing can come between them), and on every surface of the
// program the compositor is asked to pass its shortcuts (workspace, launcher,
// close, overview keys) to the program instead. The request is made again
// whenever the compositor stops honouring it (mutter's Super+Escape) and
// whenever a surface regains the keyboard, within a repair budget. Where the
// keyboard is not held two seconds after asking, the parent is told on the
// backdrop, until it is.
class WaylandLock : public QObject, public Lock {
public:
    static constexpr int kTellParentAfterMs = 2000;

    WaylandLock(QWidget* front, QWidget* backdrop);
    ~WaylandLock() override;

    void FrontActivated() override;
    void Activate(QWidget* front) override;
    int Repairs() const override { return budget_.Spent(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Answer { None, Active, Inactive };
    struct Surface {
        std::unique_ptr<wayland::ShortcutsInhibitor> inhibitor;
        Answer answer = Answer::None;
    };

    void Ask(QWindow* window);
    void AskSoon(QWindow* window);
    void Changed(QWindow* window, bool active);
    void KeepFullScreen();
    bool Held() const;
    void HeldOrNot();

    QPointer<QWidget> front_;
    QPointer<QWidget> backdrop_;
    wayland::ShortcutsInhibitManager manager_;
    std::map<QWindow*, Surface> surfaces_;
    QTimer tellParent_;
    RepairBudget budget_;
    bool wasFullScreen_ = false;  // the compositor has shown the backdrop full-screen
    QPointer<LockNotice> notice_;
};

}  // namespace platform
