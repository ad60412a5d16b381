#include "platform/lock_notice.h"

#include <QEvent>
#include <QFont>

#include <cstdio>

#include "platform/session.h"

namespace platform {

namespace {
constexpr int kGap = 8;
constexpr char kRoomOnFront[] = "quibbetNoticeRoom";
}  // namespace

LockNotice::LockNotice(QWidget* backdrop, QWidget* front) : QLabel(backdrop), backdrop_(backdrop), front_(front)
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
    font.setPixelSize(kPixelSize);
    setFont(font);
    setMargin(10);
    hide();
    backdrop->installEventFilter(this);
    if (front)
        front->installEventFilter(this);
}

QString LockNotice::Text(Why why, bool gnome, bool sessionOffered)
{
    QString text = QStringLiteral(
        "Quibbet cannot hold the keyboard here: keys such as the Windows key can take a child out of it.");
    if (why == Why::NoWayOnThisDesktop)
        text += QStringLiteral(" This desktop does not let programs hold its keys; GNOME, KDE Plasma and sway do.");
    else if (gnome)
        text += QStringLiteral(" To let it, choose \"Allow\" when the desktop asks about shortcuts; if that was"
                               " denied, let Quibbet inhibit shortcuts in Settings, under Apps.");
    else
        text += QStringLiteral(" To let it, allow Quibbet to inhibit shortcuts in the desktop's settings.");
    if (sessionOffered)
        text += QStringLiteral(" Or log out and choose the \"Quibbet\" session at the login screen, which holds every"
                               " key.");
    return text;
}

void LockNotice::Show(Why why)
{
    Show(why, qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME")), KioskSessionOffered());
}

void LockNotice::Show(Why why, bool gnome, bool sessionOffered)
{
    setText(Text(why, gnome, sessionOffered));
    shown_ = true;
    // Where the window server paints the backdrop black, the backdrop does
    // not paint at all, and nor would anything on it.
    if (backdrop_)
        backdrop_->setUpdatesEnabled(true);
    Place();
    // Once, for whoever started the program from a terminal.
    if (!told_) {
        told_ = true;
        std::fprintf(stderr, "quibbet: the keyboard is not held: the desktop %s\n",
                     why == Why::NoWayOnThisDesktop ? "offers no way to inhibit its shortcuts"
                                                    : "has not let the program inhibit its shortcuts");
    }
}

void LockNotice::SetRoomOnFront(QWidget* front, QRect room) { front->setProperty(kRoomOnFront, room); }

QRect LockNotice::RoomOnFront(const QWidget* front) { return front->property(kRoomOnFront).toRect(); }

void LockNotice::setVisible(bool visible)
{
    if (!visible && !placing_)
        shown_ = false;
    QLabel::setVisible(visible);
}

bool LockNotice::FitsAt(int pixelSize, QSize box)
{
    QFont smaller = font();
    smaller.setPixelSize(pixelSize);
    setFont(smaller);
    return heightForWidth(box.width()) <= box.height();
}

// Across the middle of the top edge, where the main window leaves the
// backdrop black on any screen it fits with room to spare. Where it does not
// (a netbook's screen, a laptop's at 1024x768), over the main window's top,
// above it in the one surface or inside it where it is a window of its own.
void LockNotice::Place()
{
    if (!backdrop_ || !shown_ || placing_)
        return;
    placing_ = true;
    const QRect screen = backdrop_->rect();
    QRect front;  // in the backdrop's pixels
    if (front_ && !front_->isHidden())
        front = front_->isWindow() ? QRect(backdrop_->mapFromGlobal(front_->geometry().topLeft()), front_->size())
                                   : front_->geometry();
    const int width = screen.width() * 55 / 100;
    const int above = (front.isNull() ? screen.bottom() : front.top()) - 2 * kGap;
    QWidget* parent = backdrop_;
    QRect box;
    if (FitsAt(kPixelSize, QSize(width, above))) {
        box = QRect((screen.width() - width) / 2, kGap, width, heightForWidth(width));
    } else if (!front_) {
        // No main window to keep clear of: the whole screen is free.
        box = QRect(kGap, kGap, screen.width() - 2 * kGap, heightForWidth(screen.width() - 2 * kGap));
    } else {
        QRect room = RoomOnFront(front_).adjusted(kGap, kGap, -kGap, -kGap);
        if (front_->isWindow())
            parent = front_;
        else
            room = room.translated(front.topLeft()).intersected(screen.adjusted(kGap, 0, -kGap, 0));
        room.setTop(parent == backdrop_ ? kGap : room.top());
        int size = kPixelSize;
        while (size > kSmallestPixelSize && !FitsAt(size, room.size()))
            --size;
        box = QRect(room.topLeft(), QSize(room.width(), std::min(room.height(), heightForWidth(room.width()))));
    }
    if (parentWidget() != parent)
        setParent(parent);
    setFixedSize(box.size());
    move(box.topLeft());
    raise();
    show();
    placing_ = false;
}

bool LockNotice::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((watched == backdrop_ && type == QEvent::Resize)
        || (watched == front_ && (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)))
        Place();
    // The main window raised inside the backdrop must not cover it.
    if (watched == front_ && type == QEvent::ZOrderChange && shown_ && !isHidden() && parentWidget() == backdrop_)
        raise();
    return QLabel::eventFilter(watched, event);
}

}  // namespace platform
