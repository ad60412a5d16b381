#include "ui/lock_notice.h"

#include <QEvent>
#include <QFont>

#include <cstdio>

namespace ui {

LockNotice::LockNotice(QWidget* backdrop) : QLabel(backdrop)
{
    setObjectName(QStringLiteral("lockNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    colours.setColor(QPalette::WindowText, QColor(0xFF, 0xE0, 0x60));
    setPalette(colours);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(18);
    setFont(font);
    setMargin(10);
    hide();
    backdrop->installEventFilter(this);
}

QString LockNotice::Text(Why why, bool gnome)
{
    const QString risk = QStringLiteral(
        "Quibbet cannot hold the keyboard here: keys such as the Windows key can take a child out of it.");
    if (why == Why::NoWayOnThisDesktop)
        return risk
               + QStringLiteral(" This desktop does not let programs hold its keys; GNOME, KDE Plasma and sway do.");
    if (gnome)
        return risk
               + QStringLiteral(" To let it, choose \"Allow\" when the desktop asks about shortcuts; if that was"
                                " denied, let Quibbet inhibit shortcuts in Settings, under Apps.");
    return risk + QStringLiteral(" To let it, allow Quibbet to inhibit shortcuts in the desktop's settings.");
}

void LockNotice::Show(Why why)
{
    setText(Text(why, qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"))));
    // Where the window server paints the backdrop black, the backdrop does
    // not paint at all, and nor would anything on it.
    parentWidget()->setUpdatesEnabled(true);
    Place();
    raise();
    show();
    // Once, for whoever started the program from a terminal.
    if (!told_) {
        told_ = true;
        std::fprintf(stderr, "quibbet: the keyboard is not held: the desktop %s\n",
                     why == Why::NoWayOnThisDesktop ? "offers no way to inhibit its shortcuts"
                                                    : "has not let the program inhibit its shortcuts");
    }
}

// Across the middle of the top edge, where the main window leaves the
// backdrop black on any screen it fits with room to spare, and clear of Close
// in the main window's corner where it does not.
void LockNotice::Place()
{
    const QWidget* backdrop = parentWidget();
    const int width = backdrop->width() * 55 / 100;
    setFixedWidth(width);
    const int height = heightForWidth(width);
    setFixedHeight(height > 0 ? height : sizeHint().height());
    move((backdrop->width() - width) / 2, 8);
}

bool LockNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        Place();
    return QLabel::eventFilter(watched, event);
}

}  // namespace ui
