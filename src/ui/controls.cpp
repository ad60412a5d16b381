/*
 * Implements the program's own controls on Qt widgets, and helpers that place any widget by twips.
 * Place stores each rectangle in twips as a property of the widget, so that PlaceAgain can rebuild
 * the pixel geometry from those twips, and rescale a set font, whenever the layout scale changes.
 * ScreenPicture draws a built-in picture at the layout scale times the screen's pixel ratio, and
 * draws it again only when that product changes; buttons, images and picture boxes each hold one
 * and ask it while painting. The control classes turn Qt's mouse, key, pop-up and menu events into
 * Click, KeyDown, KeyUp, CloseUp, MenuClosed and Change signals. CloseUp and MenuClosed go through
 * the event queue so they come after the toolkit has finished its own work.
 */
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/x11/key_repeat.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace ui {

namespace {

// Where a control was put, in twips, so that a new layout scale puts it back
// without the rounding of its pixels piling up from one change to the next.
constexpr char kTwips[] = "quibbetTwips";
// A font's pixel size at scale 1.
constexpr char kDesignPixels[] = "quibbetDesignPixels";

// Kept as a QRectF property on the widget itself, so the twips live and die with the control and
// need no table of their own.
void KeepTwips(QWidget* control, const QRectF& twips) { control->setProperty(kTwips, twips); }

}  // namespace

// These convert the current pixel geometry back to twips, not the kept twips, so they include
// whatever rounding Px applied.
float Left(const QWidget* control) { return Twips(control->x()); }
float Top(const QWidget* control) { return Twips(control->y()); }
float Width(const QWidget* control) { return Twips(control->width()); }
float Height(const QWidget* control) { return Twips(control->height()); }

// Moves by pixels at once and updates the kept twips only for a control placed with Place; any
// other control still has no kept twips, and PlaceAgain keeps leaving its geometry alone.
void SetLeft(QWidget* control, float twips)
{
    control->move(Px(twips), control->y());
    if (QVariant kept = control->property(kTwips); kept.isValid()) {
        QRectF r = kept.toRectF();
        r.moveLeft(twips);
        KeepTwips(control, r);
    }
}

void SetTop(QWidget* control, float twips)
{
    control->move(control->x(), Px(twips));
    if (QVariant kept = control->property(kTwips); kept.isValid()) {
        QRectF r = kept.toRectF();
        r.moveTop(twips);
        KeepTwips(control, r);
    }
}

void Place(QWidget* control, double left, double top, double width, double height)
{
    control->setGeometry(Px(left), Px(top), Px(width), Px(height));
    // Without this property PlaceAgain returns false for the control and leaves it at its old
    // pixel rectangle.
    KeepTwips(control, QRectF(left, top, width, height));
}

bool PlaceAgain(QWidget* control, double oldScale)
{
    // Only a font set on the control itself with a pixel size is rescaled. Its design size is
    // worked out once, on the first rescale: a 12-pixel font at oldScale 1.5 gives design size 8,
    // set to 16 pixels at a new scale of 2. Later calls reuse the stored 8, so rounding does not
    // pile up, and oldScale matters only on that first call.
    if (control->testAttribute(Qt::WA_SetFont) && control->font().pixelSize() > 0) {
        QVariant design = control->property(kDesignPixels);
        if (!design.isValid()) {
            design = control->font().pixelSize() / oldScale;
            control->setProperty(kDesignPixels, design);
        }
        QFont font = control->font();
        // At least 1, so a tiny scale never asks for a zero pixel size.
        font.setPixelSize(std::max(1, qRound(design.toDouble() * LayoutScale())));
        control->setFont(font);
    }
    // The font is rescaled even for a control never placed; the false return only says that its
    // geometry was not touched.
    const QVariant kept = control->property(kTwips);
    if (!kept.isValid())
        return false;
    const QRectF r = kept.toRectF();
    control->setGeometry(Px(r.x()), Px(r.y()), Px(r.width()), Px(r.height()));
    return true;
}

int KeyCode(const QKeyEvent* event)
{
    const int key = event->key();
    if (key >= 0x20 && key <= 0x7e)
        return key;  // Qt's codes here are the ASCII ones, capitals for letters
    // Other keys map to the fixed codes the handlers expect; a key not listed gives 0.
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default:
        // Qt numbers F1 to F16 consecutively, so F3 gives 112 + 2 = 114.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F16)
            return 112 + (key - Qt::Key_F1);
        return 0;
    }
}

int ShiftState(Qt::KeyboardModifiers modifiers)
{
    // The bits combine: Shift with Ctrl gives 1 | 2 = 3. Other modifiers add nothing.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
           | (modifiers & Qt::AltModifier ? 4 : 0);
}

namespace {

// The keys by which a focused QPushButton would press itself; used to swallow them on mouse-only
// buttons.
bool IsActivationKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

// White is the mask colour of a button picture.
QImage MaskWhite(const QImage& picture)
{
    // ARGB32, so that each scanline can be read as 32-bit QRgb values and a pixel's alpha can be
    // written.
    QImage masked = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        // A pixel whose colour bits are pure white, whatever its alpha, becomes fully transparent
        // (0); every other pixel keeps its colour and alpha.
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0x00ffffff) == 0x00ffffff)
                line[x] = 0;
    }
    return masked;
}

// Device pixels per picture pixel where the widget is shown.
double Density(const QWidget* widget) { return LayoutScale() * widget->devicePixelRatioF(); }

}  // namespace

// A null picture is never stale, so For on it returns the empty image_. A fresh one with an id has
// density_ 0, so it is stale at its first use.
bool ScreenPicture::Stale(const QWidget* widget) const { return id_ && Density(widget) != density_; }

const QImage& ScreenPicture::For(const QWidget* widget)
{
    // The image is tagged with the widget's device pixel ratio, so QPainter shows it at density /
    // ratio logical pixels, which is its size at the layout scale.
    if (Stale(widget)) {
        density_ = Density(widget);
        image_ = pictures::Draw(*id_, density_);
        // Masking follows each fresh draw, since the drawing has white where the face should show.
        if (whiteIsMask_)
            image_ = MaskWhite(image_);
        image_.setDevicePixelRatio(widget->devicePixelRatioF());
    }
    return image_;
}

QImage ScreenPicture::Take(const QWidget* widget)
{
    For(widget);
    // After this image_ is empty but density_ is kept, so Stale stays false until scale or screen
    // ratio changes. A For in between returns the empty image, so the taker must keep its copy.
    return std::exchange(image_, QImage());
}

QSize ScreenPicture::LaidOutSize(const QWidget* widget) const
{
    if (!id_)
        return {};
    // As pictures::Draw rounds the image at the density, seen at the widget's ratio.
    const QSize size = pictures::Size(*id_);
    const double density = Density(widget), ratio = widget->devicePixelRatioF();
    // Mirrors the drawing's rounding: length times density, rounded to at least 1 device pixel,
    // then divided by the ratio. A side of 32 at layout scale 1.5 and ratio 2 gives lround(32 × 3)
    // = 96 device pixels, 48 logical.
    const auto side = [&](int length) { return std::max(1L, std::lround(length * density)) / ratio; };
    return QSizeF(side(size.width()), side(size.height())).toSize();
}

CommandButton::CommandButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Not auto-default, so Enter in a dialog does not press this button merely because it has had
    // focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CommandButton::Click);
}

void CommandButton::SetGraphical(const QColor& face, std::optional<pictures::Id> picture, bool flat)
{
    graphical_ = true;
    face_ = face;
    flat_ = flat;
    // No picture gives an empty ScreenPicture, which paintEvent skips; true makes the picture's
    // white pixels transparent so the face shows through.
    picture_ = picture ? ScreenPicture(*picture, true) : ScreenPicture();
    update();
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    // Sent before any swallowing, so handlers see Space and Enter even on a mouse-only button, and
    // arrows even where focus is kept; a held key gives one KeyDown.
    if (!event->isAutoRepeat())
        emit KeyDown(KeyCode(event), ShiftState(event->modifiers()));
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Accepted without the base class: a mouse-only button is not pressed by Space or Enter, and a
    // focus-keeping one never hands the arrows to QPushButton, which would move focus.
    if ((mouseOnly_ && IsActivationKey(key)) || (keepsFocus_ && arrow)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CommandButton::keyReleaseEvent(QKeyEvent* event)
{
    // A release that Qt calls a repeat may end a real press (see
    // RepeatsSendNoRelease): a child's second press must not be lost.
    if (!event->isAutoRepeat() || platform::RepeatsSendNoRelease())
        emit KeyUp(KeyCode(event), ShiftState(event->modifiers()));
    // The release must be swallowed too, since QPushButton clicks on the release of the key that
    // pressed it.
    if (mouseOnly_ && IsActivationKey(event->key())) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void CommandButton::paintEvent(QPaintEvent* event)
{
    // A button never made graphical keeps Qt's own look.
    if (!graphical_) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, face_);
    const bool down = isDown();
    if (flat_) {
        p.setPen(Qt::black);
        // Shrunk by one on the right and bottom because a one-pixel outline of a rectangle covers
        // width + 1 pixels.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        // Pressed, the light and dark edges swap for a sunken look, and the content moves one
        // pixel right and down.
        const QColor light = down ? QColor(0x80, 0x80, 0x80) : Qt::white;
        const QColor dark = down ? Qt::white : QColor(0x80, 0x80, 0x80);
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect in = r.adjusted(1, 1, -2, -2);
        p.setPen(light);
        p.drawLine(in.topLeft(), in.topRight());
        p.drawLine(in.topLeft(), in.bottomLeft());
        p.setPen(dark);
        p.drawLine(in.bottomLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomRight());
    }
    const int shift = down ? 1 : 0;
    const QFontMetrics fm(font());
    // An empty caption takes no row and, with it, no gap.
    const int textHeight = text().isEmpty() ? 0 : fm.height();
    const QImage picture = picture_.IsNull() ? QImage() : picture_.For(this);
    const QSize pictureSize = picture.deviceIndependentSize().toSize();
    const int pictureHeight = picture.isNull() ? 0 : pictureSize.height();
    const int gap = (pictureHeight && textHeight) ? 1 : 0;
    // Picture, gap and text are centred as one block: 40 high with a 16-pixel picture and 13-pixel
    // text gives y = (40 - 16 - 1 - 13) / 2 = 5, so the text starts at 22.
    int y = (height() - pictureHeight - gap - textHeight) / 2 + shift;
    if (pictureHeight) {
        p.drawImage(QPoint((width() - pictureSize.width()) / 2 + shift, y), picture);
        y += pictureHeight + gap;
    }
    if (textHeight) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.setFont(font());
        p.drawText(QRect(shift, y, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
    }
}

Label::Label(const QString& caption, QWidget* parent) : QLabel(parent)
{
    // Plain text, so a caption with markup characters shows as typed.
    setTextFormat(Qt::PlainText);
    setText(caption);
}

void Label::SetCaption(const QString& caption)
{
    setText(caption);
    if (autoSize_)
        FitToText();
}

void Label::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_)
        FitToText();
}

void Label::Relayout()
{
    if (autoSize_)
        FitToText();
}

void Label::FitToText()
{
    const QSize hint = sizeHint();
    QRect box = geometry();
    // A centred label keeps its centre: a 100-pixel box at x 50 (centre 100) with a 60-pixel hint
    // moves to x 70. setX moves only the left edge, and the setSize after it then fixes the width.
    if (alignment() & Qt::AlignHCenter) {
        const int centre = box.x() + box.width() / 2;
        box.setX(centre - hint.width() / 2);
    }
    box.setSize(hint);
    setGeometry(box);
}

void Label::mousePressEvent(QMouseEvent* event)
{
    // Every press is accepted, so none falls through to the parent; only a left press can start a
    // click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The left button must go down and come up with the pointer still inside, so dragging off
    // cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit Click();
}

Image::Image(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Image::SetPicture(pictures::Id picture)
{
    picture_ = ScreenPicture(picture);
    // Only the size is computed here; the drawing waits for the first paint, where Stale is true.
    resize(picture_.LaidOutSize(this));
    update();
}

void Image::Relayout()
{
    resize(picture_.LaidOutSize(this));
    update();
}

// Drawn here rather than handed to the label: a pixmap set while painting
// asks for the whole paint again, once more for every picture first shown.
void Image::paintEvent(QPaintEvent*)
{
    if (picture_.Stale(this))
        shown_ = QPixmap::fromImage(picture_.Take(this));  // one copy, the widget's
    QPainter p(this);
    drawFrame(&p);  // imgPlus2's box
    // At the contents' corner, so a frame set on the label is not painted over.
    p.drawPixmap(contentsRect().topLeft(), shown_);
}

void Image::mousePressEvent(QMouseEvent* event) { event->accept(); }

PictureBox::PictureBox(const QColor& background, pictures::Id picture, QWidget* parent)
    : QWidget(parent), background_(background), picture_(picture)
{}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    // Drawn unscaled at the top-left; the image's pixel ratio gives its logical size, and the
    // background shows around it.
    p.drawImage(QPoint(0, 0), picture_.For(this));
}

void PictureBox::mousePressEvent(QMouseEvent* event) { event->accept(); }

Frame::Frame(const QString& caption, const QColor& background, bool bordered, QWidget* parent)
    : QWidget(parent), caption_(caption), background_(background), bordered_(bordered)
{}

void Frame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    if (!bordered_)
        return;
    const QFontMetrics fm(font());
    // The border starts halfway down the caption's line, so the caption sits across the top edge.
    const int lineY = fm.height() / 2;
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(QRect(0, lineY, width() - 1, height() - 1 - lineY));
    if (!caption_.isEmpty()) {
        // Starts 6 pixels in and is 4 wider than the text; filling it with the background erases
        // the border line behind the caption.
        const QRect textBox(6, 0, fm.horizontalAdvance(caption_) + 4, fm.height());
        p.fillRect(textBox, background_);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(textBox, Qt::AlignCenter, caption_);
    }
}

void Frame::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Frame::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit Click();
}

Shape::Shape(const QColor& fill, const QColor& outline, QWidget* parent)
    : QWidget(parent), fill_(fill), outline_(outline)
{}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(outline_, 1));
    p.setBrush(fill_);
    // Inset by half a pixel so the antialiased one-pixel outline lies on whole pixels inside the
    // widget; the corners have a 12-pixel radius.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void Shape::mousePressEvent(QMouseEvent* event) { event->accept(); }

ListBox::ListBox(const QStringList& items, QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addItems(items);
}

int ListBox::ListIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // The selection decides, not the current row: a current item that is not selected counts as
    // none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString ListBox::List(int index) const
{
    const QListWidgetItem* it = item(index);
    // An index out of range gives an empty string.
    return it ? it->text() : QString();
}

void ListBox::SetSelected(int index)
{
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    // Click comes even when the index was already selected.
    emit Click();
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    // A release over an item after a press in the list is a pick, also of the item already
    // selected, which Qt's own selection signals would not report.
    const bool pick = pressed_ && indexAt(event->position().toPoint()).isValid() && ListIndex() >= 0;
    pressed_ = false;
    if (pick)
        emit Click();
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    const int before = ListIndex();
    QListWidget::keyPressEvent(event);
    const int after = ListIndex();
    // Only a key that really moved the selection onto an item gives Click; a key that leaves it or
    // clears it says nothing.
    if (after != before && after >= 0)
        emit Click();
}

// A pick always leaves one item selected: Ctrl+click or Ctrl+Space would
// otherwise clear the selection and leave the setting shown as nothing.
QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const auto flags = QListWidget::selectionCommand(index, event);
    if (flags == QItemSelectionModel::NoUpdate || !index.isValid())
        return flags;
    // Every update on an item replaces the whole selection, so modifier keys cannot add to it or
    // empty it.
    return QItemSelectionModel::ClearAndSelect;
}

ComboBox::ComboBox(const QStringList& items, QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    addItems(items);
    // No item shown at first, so ListIndex is -1 until a pick or SetListIndex.
    setCurrentIndex(-1);
    // activated comes for every pick by the user, also of the item already shown.
    connect(this, &QComboBox::activated, this, &ComboBox::Click);
    // The list's own pop-up window, made here once for the box's life.
    view()->window()->installEventFilter(this);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit hands the keyboard back to the box as the list hides, and a
    // pick raises its Click after that, in the same event: CloseUp waits for
    // both.
    if (event->type() == QEvent::Hide && watched == view()->window()) {
        closeUpDue_ = true;
        // The queued call runs after the current event, by which time a pick's Click has gone out.
        QMetaObject::invokeMethod(this, &ComboBox::RaiseCloseUp, Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::RaiseCloseUp()
{
    // Reading clears the flag, so whichever comes first, the queued call or a key press, raises
    // CloseUp, and the other does nothing.
    if (std::exchange(closeUpDue_, false))
        emit CloseUp();
}

// Keys that came in with the one that closed the list are handled in the same
// pass, before anything queued: a spacebar right after Escape must not open
// the list again.
void ComboBox::keyPressEvent(QKeyEvent* event)
{
    const QWidget* focus = window()->focusWidget();
    RaiseCloseUp();
    // A CloseUp handler moved the keyboard: the key is dropped rather than acting on the box.
    if (window()->focusWidget() != focus) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void ComboBox::SetListIndex(int index)
{
    setCurrentIndex(index);
    emit Click();
}

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    // Whatever the parent types is shown, in whatever script.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // When CoverText returns true, a FontChange event is sent by hand so that the box handles
        // a change of font.
        if (CoverText(typed, font())) {
            QEvent fontChange(QEvent::FontChange);
            QCoreApplication::sendEvent(this, &fontChange);
        }
    });
    // Connected after the font handler, so Change is raised after it in every change of text.
    connect(this, &QLineEdit::textChanged, this, &TextBox::Change);
}

void TextBox::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(event);
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    // The window's own record of its focus: it holds also while another of
    // the program's windows passes the keys on.
    const QWidget* focus = window()->focusWidget();
    // A pending MenuClosed is raised before the key does anything, as ComboBox does with CloseUp.
    RaiseMenuClosed();
    if (window()->focusWidget() == focus && !event->isAutoRepeat())
        emit KeyDown(KeyCode(event), ShiftState(event->modifiers()));
    // A MenuClosed handler or KeyDown handler took the keyboard: the key is not typed into the
    // box.
    if (window()->focusWidget() != focus) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The toolkit's own menu for the box, which says nothing when it closes.
void TextBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // Deleted when it closes, so the menus of successive right-clicks do not pile up as children
    // of the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Later: a chosen entry does its work after the menu has hidden.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        menuClosedDue_ = true;
        // The flag lets a key press that comes first raise MenuClosed early; the queued call then
        // finds it cleared.
        QMetaObject::invokeMethod(this, &TextBox::RaiseMenuClosed, Qt::QueuedConnection);
    });
    // popup returns at once instead of running a nested loop as exec would.
    menu->popup(event->globalPos());
}

void TextBox::RaiseMenuClosed()
{
    if (std::exchange(menuClosedDue_, false))
        emit MenuClosed();
}

void TextBox::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // The same rule as Label's click, after the line edit has handled the release itself.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit Click();
}

}  // namespace ui
