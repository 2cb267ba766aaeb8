#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "TComponent.h"

// The window's controls over Qt's widgets. Each control is owned by its form (which deletes
// it) and shown inside it. Every handler a control calls runs under the error report's guard,
// so no failure ever unwinds through Qt.

class QDropEvent;
class QKeyEvent;
class QKeySequence;

// A handler of an event that only says who raised it.
using TNotifyEvent = std::function<void(TComponent* sender)>;
// A handler of a key press or release; the event tells the key, the modifiers held and whether
// it is an auto-repeat of a held key.
using TKeyEvent = std::function<void(TComponent* sender, const QKeyEvent& key)>;
// A handler of a file dropped onto a form; the path is in bytes of the user's character set.
using TDropFileEvent = std::function<void(TComponent* sender, const std::string& fileName)>;

// Edges of the form's client area that a control keeps its distance to when the form is
// resized; combined with |.
enum TAnchor : unsigned {
    akLeft = 1u << 0,
    akTop = 1u << 1,
    akRight = 1u << 2,
    akBottom = 1u << 3,
};

// Where a window whose outer rectangle (frame included) has the size `outer` goes when first
// shown: the middle of the desktop that spans all `screens` (the geometry of each), measured from
// the top-left corner of the `primary` screen and never left of or above it.
QPoint DesktopCentrePosition(QSize outer, const QList<QRect>& screens, const QRect& primary);

// A top-level window that owns its components and lays its controls out by their anchors.
class TForm : public QWidget, public TComponent {
  public:
    explicit TForm(TComponent* owner);
    // Deletes the owned components while the window is still whole: deleting a child widget
    // sends events to its parent.
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    // From now on `control` keeps its present distance to each edge in `anchors`: following
    // both opposite edges stretches it, following only the right or bottom one moves it.
    void Anchor(QWidget* control, unsigned anchors);

    // The smallest outer size, frame and title bar included. Qt limits the client area, so the
    // frame is subtracted once the window system has told its size; until then the limit
    // applies to the client area itself.
    void SetMinimumOuterSize(QSize size);

    // `family` at `points` when it is installed, else the platform's general font at `points`.
    void SetFormFont(const QString& family, int points);

    // Runs `handler` when `keys` are pressed anywhere in the form, unless the control with the
    // focus uses those keys itself. A key held down runs it once.
    void AddShortcut(const QKeySequence& keys, TNotifyEvent handler);

    // From now on the form and every control on it take a drag of one local file (not a
    // folder) and refuse a drag of any other addresses; a drag of plain text is left to the
    // controls. A drop runs `handler` once the drag has ended, so that the program the file
    // came from is not kept waiting while the file is used.
    void AcceptFileDrops(TDropFileEvent handler);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The controls' drags of addresses come here first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct AnchoredControl {
        QWidget* control;
        unsigned anchors;
        QRect bounds;      // where the control stood when it was anchored
        QSize clientSize;  // the client size at that moment
    };

    // Takes a change of the frame's size into account.
    void FollowFrame();
    void ApplyMinimumSize();
    // Puts the outer rectangle in the middle of the desktop that spans all monitors.
    void PlaceOnDesktopCentre();
    // Takes or refuses a drag event that carries addresses; false for any other event.
    bool TakeFileDrag(QEvent& event);

    std::vector<AnchoredControl> anchored_;
    QSize minimumOuterSize_;
    QMargins frame_;  // the frame around the client area, as last known
    bool placed_ = false;
    bool recentred_ = false;
    TDropFileEvent onDropFile_;
};

// A single-line text box. Gets the focus with all of its text selected unless a mouse click
// put the focus there.
class TEdit : public QLineEdit, public TComponent {
  public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }

    // A key went down (or repeats) while the box has the focus.
    TKeyEvent OnKeyDown;
    // A key came up while the box has the focus.
    TKeyEvent OnKeyUp;
    // The focus has left the box.
    TNotifyEvent OnExit;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A push button. Space, or Enter while it has the focus, clicks it; it is never a default
// button.
class TButton : public QPushButton, public TComponent {
  public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }

    // A thin flat frame instead of the raised bevel, for the rest of the button's life. The
    // style's focus mark still shows when the focus came by the keyboard.
    void SetFlatStyle();

    // The button was clicked: by the mouse, Space, or Enter.
    TNotifyEvent OnClick;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A flat tool button that shows a picture and never takes the focus. Up it has no border and
// no background of its own; with the pointer over it a thin raised border; held down a thin
// sunken border and the picture one pixel lower and further right. A left press released
// over it is a click.
class TSpeedButton : public QAbstractButton, public TComponent {
  public:
    explicit TSpeedButton(TComponent* owner);
    std::string ClassName() const override { return "TSpeedButton"; }

    // The picture; its transparent pixels show the window's background.
    void SetGlyph(const QPixmap& glyph);

    // A left press was released over the button.
    TNotifyEvent OnClick;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QPixmap glyph_;
};

// Static text, sized to its text.
class TLabel : public QLabel, public TComponent {
  public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }

    // Sets the text and fits the label's size to it.
    void SetCaption(const QString& caption);
};
