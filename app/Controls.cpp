#include "Controls.h"

#include <qdrawutil.h>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <optional>

#include "ErrorReport.h"
#include "WindowFrame.h"

namespace {

// Controls are shown inside their owner when it is a window.
QWidget* ParentWidget(TComponent* owner) {
    return dynamic_cast<QWidget*>(owner);
}

// The path of the one file that a drag carries, when it carries exactly one address and that is
// a file on this machine, not a folder.
std::optional<QString> SingleLocalFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

// Copy, else Link: never Move, after which the program the file came from would delete it.
Qt::DropAction ActionKeepingTheFile(Qt::DropActions possible) {
    if (possible & Qt::CopyAction) return Qt::CopyAction;
    if (possible & Qt::LinkAction) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

}  // namespace

// --- TForm --------------------------------------------------------------------------------------

QPoint DesktopCentrePosition(QSize outer, const QList<QRect>& screens, const QRect& primary) {
    QRect desktop;
    for (const QRect& screen : screens) desktop |= screen;
    // Integer division cuts toward zero; a window larger than the desktop keeps to its corner.
    return primary.topLeft() + QPoint(std::max(0, (desktop.width() - outer.width()) / 2),
                                      std::max(0, (desktop.height() - outer.height()) / 2));
}

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {}

TForm::~TForm() {
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

void TForm::Anchor(QWidget* control, unsigned anchors) {
    anchored_.push_back({control, anchors, control->geometry(), size()});
}

void TForm::SetMinimumOuterSize(QSize size) {
    minimumOuterSize_ = size;
    ApplyMinimumSize();
}

void TForm::SetFormFont(const QString& family, int points) {
    QFont font = QFontDatabase::hasFamily(family)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(points);
    setFont(font);
}

void TForm::AddShortcut(const QKeySequence& keys, TNotifyEvent handler) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this,
            [this, handler = std::move(handler)] { Guarded([&] { handler(this); }); });
}

void TForm::AcceptFileDrops(TDropFileEvent handler) {
    onDropFile_ = std::move(handler);
    setAcceptDrops(true);
    // A control that takes dropped text would take a file's address as text.
    for (QWidget* control : findChildren<QWidget*>()) control->installEventFilter(this);
}

void TForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!TakeFileDrag(*event)) event->ignore();
}

void TForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!TakeFileDrag(*event)) event->ignore();
}

void TForm::dropEvent(QDropEvent* event) {
    if (!TakeFileDrag(*event)) event->ignore();
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    return TakeFileDrag(*event) || QWidget::eventFilter(watched, event);
}

bool TForm::TakeFileDrag(QEvent& event) {
    const QEvent::Type type = event.type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    auto& drag = static_cast<QDropEvent&>(event);
    if (!drag.mimeData() || !drag.mimeData()->hasUrls()) return false;
    const std::optional<QString> file = SingleLocalFile(*drag.mimeData());
    const Qt::DropAction action = ActionKeepingTheFile(drag.possibleActions());
    if (!file || action == Qt::IgnoreAction) {
        drag.ignore();
        return true;
    }
    drag.setDropAction(action);
    drag.accept();
    if (type == QEvent::Drop) {
        QMetaObject::invokeMethod(
            this,
            [this, fileName = QFile::encodeName(*file).toStdString()] {
                Guarded([&] {
                    if (onDropFile_) onDropFile_(this, fileName);
                });
            },
            Qt::QueuedConnection);
    }
    return true;
}

void TForm::resizeEvent(QResizeEvent* event) {
    // Each control is placed from where it stood when anchored, so no rounding ever piles up.
    for (const AnchoredControl& anchored : anchored_) {
        const int grownWidth = width() - anchored.clientSize.width();
        const int grownHeight = height() - anchored.clientSize.height();
        QRect bounds = anchored.bounds;
        if (anchored.anchors & akRight) {
            if (anchored.anchors & akLeft) {
                bounds.setWidth(bounds.width() + grownWidth);
            } else {
                bounds.translate(grownWidth, 0);
            }
        }
        if (anchored.anchors & akBottom) {
            if (anchored.anchors & akTop) {
                bounds.setHeight(bounds.height() + grownHeight);
            } else {
                bounds.translate(0, grownHeight);
            }
        }
        anchored.control->setGeometry(bounds);
    }
    QWidget::resizeEvent(event);
}

void TForm::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        PlaceOnDesktopCentre();
    }
    FollowFrame();
    QWidget::showEvent(event);
}

void TForm::changeEvent(QEvent* event) {
    // A window manager has framed the window by the time it activates it.
    if (event->type() == QEvent::ActivationChange) FollowFrame();
    QWidget::changeEvent(event);
}

void TForm::FollowFrame() {
    const QMargins frame = WindowFrame(*this);
    if (frame == frame_) return;
    frame_ = frame;
    ApplyMinimumSize();
    // The first placement could not count a frame that did not exist yet; place the window
    // again, once, when its frame becomes known.
    if (placed_ && !recentred_ && windowState() == Qt::WindowNoState) {
        recentred_ = true;
        PlaceOnDesktopCentre();
    }
}

void TForm::ApplyMinimumSize() {
    if (!minimumOuterSize_.isValid()) return;
    const QSize minimum = minimumOuterSize_.shrunkBy(frame_).expandedTo(QSize(0, 0));
    if (minimumSize() != minimum) setMinimumSize(minimum);
}

void TForm::PlaceOnDesktopCentre() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    QList<QRect> screens;
    for (const QScreen* screen : primary->virtualSiblings()) screens.push_back(screen->geometry());
    MoveFrameTo(*this, DesktopCentrePosition(size().grownBy(frame_), screens, primary->geometry()),
                frame_);
}

// --- TEdit --------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : QLineEdit(ParentWidget(owner)), TComponent(owner) {
    // Qt cuts the text at 32,767 characters unless told otherwise; a long pasted pattern must
    // stay whole.
    setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    Guarded([&] {
        if (OnKeyDown) OnKeyDown(this, *event);
    });
    QLineEdit::keyPressEvent(event);
}

void TEdit::keyReleaseEvent(QKeyEvent* event) {
    Guarded([&] {
        if (OnKeyUp) OnKeyUp(this, *event);
    });
    QLineEdit::keyReleaseEvent(event);
}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A click places the caret where it lands; coming back to the window, or out of a context
    // menu, keeps the caret where the user left it.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason) {
        selectAll();
    }
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    Guarded([&] {
        if (OnExit) OnExit(this);
    });
    QLineEdit::focusOutEvent(event);
}

// --- TButton ------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : QPushButton(ParentWidget(owner)), TComponent(owner) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        Guarded([this] {
            if (OnClick) OnClick(this);
        });
    });
}

void TButton::SetFlatStyle() {
    setFlat(true);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Qt's push buttons take Enter only inside a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!isFlat()) return;
    // Qt draws a flat button without any frame, which would leave nothing but its caption, and
    // in some styles without its focus mark, which would hide where Space clicks.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        QStyleOptionButton button;
        initStyleOption(&button);
        QStyleOptionFocusRect focusMark;
        focusMark.initFrom(this);
        focusMark.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focusMark);
    }
}

// --- TSpeedButton -------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner)
    : QAbstractButton(ParentWidget(owner)), TComponent(owner) {
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        Guarded([this] {
            if (OnClick) OnClick(this);
        });
    });
}

void TSpeedButton::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void TSpeedButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const bool hot = underMouse() && !(QGuiApplication::mouseButtons() & Qt::LeftButton);
    if (isDown() || hot) qDrawShadePanel(&painter, rect(), palette(), isDown(), 1);
    painter.drawPixmap(isDown() ? QPoint(5, 3) : QPoint(4, 2), glyph_);
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

// --- TLabel -------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : QLabel(ParentWidget(owner)), TComponent(owner) {
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    adjustSize();
}
