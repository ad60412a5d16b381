#pragma once

#include <QLabel>
#include <QString>

namespace ui {

// Tells the parent, on the backdrop at the top of the screen, that the
// keyboard is not held and how to let the program hold it. A child can
// neither dismiss it nor act on it: it takes no focus, and clicks fall
// through it to whatever lies beneath. Hidden until Show; the lock hides it
// again once the keyboard is held.
class LockNotice : public QLabel {
    Q_OBJECT
public:
    enum class Why {
        NoWayOnThisDesktop,  // the compositor lets no program hold its shortcuts
        Refused,             // it can, but has not let this program (yet)
    };

    explicit LockNotice(QWidget* backdrop);

    void Show(Why why);
    static QString Text(Why why, bool gnome);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    bool told_ = false;
};

}  // namespace ui
