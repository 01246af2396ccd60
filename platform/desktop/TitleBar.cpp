#include "platform/desktop/TitleBar.h"

#include "platform/desktop/Wayland.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace platform {
namespace {

bool drawn = false;

bool IsModal(const QWidget& window) { return window.isModal() || window.windowModality() != Qt::NonModal; }

// The windows a desktop frames: main windows, dialogs and boxes, not menus,
// tooltips or pop-ups.
bool Framed(const QWidget& widget) {
  if (!widget.isWindow()) return false;
  const Qt::WindowType type = widget.windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  return !(widget.windowFlags() & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint));
}

// Gives a framed window that has none its bar as it is first shown; the
// show event comes before the window is mapped, so it is mapped at its final
// size.
class TitleBars : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) AddTitleBar(*static_cast<QWidget*>(watched));
    return false;
  }
};

// A line around the window: without a compositor's frame or shadow, a
// window's edge would vanish against a window of the same colour under it.
// It lies over the contents but takes no input.
class Outline : public QWidget {
 public:
  explicit Outline(QWidget& window) : QWidget(&window) {
    setObjectName(QStringLiteral("TitleBarOutline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

enum class Glyph { Minimise, Close };

// A title bar button that draws its face and glyph as paths, so they stay
// sharp at any scale: Qt paints them at the device's own resolution.
class BarButton : public QToolButton {
 public:
  BarButton(QWidget& bar, const TitleBarLook& look, Glyph glyph, const QString& name, const QString& tip)
      : QToolButton(&bar), look_(look), glyph_(glyph) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(tip);
    setAccessibleName(tip);
    setFixedSize(look.button);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!window()->isActiveWindow()) painter.setOpacity(look_.backdropOpacity);
    const QColor face = isDown() ? look_.buttonDown : underMouse() ? look_.buttonHover : look_.buttonFace;
    const QRectF area = rect();
    const QPointF centre = area.center();
    if (look_.round) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(face);
      painter.drawEllipse(centre, look_.face / 2.0, look_.face / 2.0);
    } else {
      painter.setPen(QPen(look_.buttonFrame, 1));
      painter.setBrush(face);
      painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    }
    const qreal half = look_.glyphSize / 2.0;
    painter.setBrush(look_.glyph);
    if (glyph_ == Glyph::Minimise) {
      // A bar at the bottom of the glyph's square.
      painter.setPen(Qt::NoPen);
      const qreal thick = look_.round ? 2 : 2.5;
      painter.drawRect(QRectF(centre.x() - half, centre.y() + half - thick, 2 * half, thick));
    } else {
      QPainterPath cross;
      cross.moveTo(centre + QPointF(-half, -half));
      cross.lineTo(centre + QPointF(half, half));
      cross.moveTo(centre + QPointF(half, -half));
      cross.lineTo(centre + QPointF(-half, half));
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(look_.glyph, look_.round ? 1.5 : 2.5, Qt::SolidLine, Qt::FlatCap));
      painter.drawPath(cross);
    }
  }

 private:
  const TitleBarLook look_;
  const Glyph glyph_;
};

QColor WithAlpha(QColor color, qreal alpha) {
  color.setAlphaF(color.alphaF() * alpha);
  return color;
}

// The desktop's look, chosen as the first bar is made.
const TitleBarLook& RunningLook() {
  static const TitleBarLook look = LookOf(DesktopOf(qgetenv("XDG_CURRENT_DESKTOP")), QApplication::palette());
  return look;
}

}  // namespace

TitleBarDesktop DesktopOf(QByteArrayView currentDesktop) {
  for (const QByteArrayView name : QByteArray(currentDesktop.data(), currentDesktop.size()).split(':'))
    if (name == "GNOME") return TitleBarDesktop::Gnome;
  return TitleBarDesktop::Weston;
}

TitleBarLook LookOf(TitleBarDesktop desktop, const QPalette& palette) {
  TitleBarLook look;
  if (desktop == TitleBarDesktop::Gnome) {
    // GNOME's header bar: a light strip a shade darker than the window,
    // of the window's own colour while it is inactive, a bold centred
    // title, round flat buttons of 34 px with a 24 px face under a symbolic
    // glyph, 6 px above the buttons and 7 px at either end.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    look.height = 47;
    look.button = QSize(34, 34);
    look.spacing = 0;
    look.margin = 7;
    look.round = true;
    look.face = 24;
    look.background = palette.color(QPalette::Active, QPalette::Window).darker(106);
    look.backdropBackground = palette.color(QPalette::Inactive, QPalette::Window);
    look.line = WithAlpha(text, 0.07);
    look.text = WithAlpha(text, 0.8);
    look.backdropText = WithAlpha(text, 0.4);
    look.buttonFace = WithAlpha(text, 0.1);
    look.buttonHover = WithAlpha(text, 0.15);
    look.buttonDown = WithAlpha(text, 0.3);
    look.glyph = WithAlpha(text, 0.8);
    look.backdropOpacity = 0.5;
  } else {
    // weston's own frame, which follows no theme: a 27 px white bar fading
    // to light grey in its lower half, flat grey while the window is
    // inactive, a bold 14 px title, grey boxed buttons of 27 x 18 px with
    // black glyphs, 3 px apart and 6 px from the window's right edge.
    look.height = 27;
    look.button = QSize(27, 18);
    look.spacing = 3;
    look.margin = 6;
    look.captionPixelSize = 14;
    look.background = QColor(0xff, 0xff, 0xff);
    look.backdropBackground = QColor(0xbf, 0xbf, 0xbf);
    look.shade = QColor(0xe3, 0xe3, 0xe3);
    look.text = QColor(0x00, 0x00, 0x00);
    look.backdropText = QColor(0x66, 0x66, 0x66);
    look.buttonFace = QColor(0xe1, 0xe1, 0xe1);
    look.buttonHover = QColor(0xee, 0xee, 0xee);
    look.buttonDown = QColor(0xc4, 0xc4, 0xc4);
    look.buttonFrame = QColor(0x7f, 0x7f, 0x7f);
    look.glyph = QColor(0x00, 0x00, 0x00);
  }
  return look;
}

void InstallTitleBars() {
  // Only where the compositor leaves the decorations to the client: where it
  // draws them, Qt asks it to, and its title bars follow the window's fixed
  // size and flags already.
  if (drawn || !wayland::Active() || wayland::OffersServerDecorations().value_or(true)) return;
  drawn = true;
  qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
  qApp->installEventFilter(new TitleBars(qApp));
}

bool TitleBarsDrawn() { return drawn; }

void AddTitleBar(QWidget& window) {
  if (drawn && Framed(window) && !window.findChild<TitleBar*>(QString(), Qt::FindDirectChildrenOnly))
    new TitleBar(window);
}

TitleBar::TitleBar(QWidget& window) : TitleBar(window, RunningLook()) {}

TitleBar::TitleBar(QWidget& window, const TitleBarLook& look) : QWidget(&window), window_(window), look_(look) {
  setObjectName(QStringLiteral("TitleBar"));
  QFont font = QApplication::font();
  font.setBold(true);
  if (look_.captionPixelSize > 0) font.setPixelSize(look_.captionPixelSize);
  setFont(font);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("TitleBarCaption"));
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  minimise_ = new BarButton(*this, look_, Glyph::Minimise, QStringLiteral("TitleBarMinimise"),
                            QStringLiteral("Свернуть"));
  close_ = new BarButton(*this, look_, Glyph::Close, QStringLiteral("TitleBarClose"), QStringLiteral("Закрыть"));
  connect(minimise_, &QToolButton::clicked, this, [this] { window_.showMinimized(); });
  // The window's own close, so a window that refuses it (or a box, whose
  // close is its Escape answer) decides as it does for Alt+F4.
  connect(close_, &QToolButton::clicked, this, [this] { window_.close(); });

  // The desktop's height, or more where the caption's face needs it.
  const int line = look_.line.isValid() ? 1 : 0;
  const int height = std::max(look_.height, QFontMetrics(font).height() + 8 + line);
  const int top = (height - line - look_.button.height() + 1) / 2;
  auto* row = new QHBoxLayout(this);
  // The caption is centred on the bar: a space as wide as the buttons shown
  // on its right (and the spacing before each) balances them.
  row->setContentsMargins(look_.margin, top, look_.margin, height - line - top - look_.button.height());
  row->setSpacing(look_.spacing);
  balance_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row->addItem(balance_);
  row->addWidget(caption_, 1);
  row->addWidget(minimise_, 0, Qt::AlignTop);
  row->addWidget(close_, 0, Qt::AlignTop);
  setFixedHeight(height);

  if (window.layout()) {
    QMargins margins = window.contentsMargins();
    margins.setTop(margins.top() + height);
    window.setContentsMargins(margins);
  } else {
    MoveIntoContent();
    const QSize size(window.width(), window.height() + height);
    if (window.minimumSize() == window.maximumSize())
      window.setFixedSize(size);
    else
      window.resize(size);
  }
  outline_ = new Outline(window);
  outline_->setGeometry(window.rect());
  outline_->show();
  setGeometry(0, 0, window.width(), height);
  caption_->setText(window.windowTitle());
  UpdateButtons();
  UpdateActive();
  window.installEventFilter(this);
  raise();
  show();
  outline_->raise();
}

QString TitleBar::Caption() const { return caption_->text(); }

void TitleBar::MoveIntoContent() {
  content_ = new QWidget(&window_);
  content_->setObjectName(QStringLiteral("TitleBarContent"));
  content_->setGeometry(0, height(), window_.width(), window_.height());
  // A widget keeps its geometry, now relative to the container, and its
  // place in the window's tab order, since the window stays the same; taken
  // in stacking order, the children keep that too. Only the control that
  // is to take the focus when the window is activated is forgotten as it
  // moves, so it is named again.
  QWidget* focus = window_.focusWidget();
  const QObjectList children = window_.children();
  for (QObject* child : children) {
    if (!child->isWidgetType() || child == this || child == content_) continue;
    auto* widget = static_cast<QWidget*>(child);
    // Dialogs that belong to the window are windows of their own.
    if (!widget->isWindow()) widget->setParent(content_);
  }
  if (focus && focus != window_.focusWidget() && content_->isAncestorOf(focus)) focus->setFocus();
  content_->show();
}

void TitleBar::UpdateButtons() {
  const Qt::WindowFlags flags = window_.windowFlags();
  // A modal dialog is never minimised: the window under it would take no
  // input with nothing on screen to bring the dialog back. None of the
  // game's windows can be resized, so none offers maximise.
  minimise_->setVisible((flags & Qt::WindowMinimizeButtonHint) && !IsModal(window_));
  close_->setVisible(bool(flags & Qt::WindowCloseButtonHint));
  // A spacer takes no spacing of the row's, each button one before it.
  const int shown = int(minimise_->isVisibleTo(this)) + int(close_->isVisibleTo(this));
  balance_->changeSize(shown * (close_->width() + look_.spacing), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (layout()) layout()->invalidate();
}

void TitleBar::UpdateActive() {
  QPalette palette = caption_->palette();
  palette.setColor(QPalette::WindowText, window_.isActiveWindow() ? look_.text : look_.backdropText);
  caption_->setPalette(palette);
  update();
  minimise_->update();
  close_->update();
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  switch (event->type()) {
    case QEvent::WindowTitleChange:
      caption_->setText(window_.windowTitle());
      break;
    case QEvent::Resize:
      setGeometry(0, 0, window_.width(), height());
      if (content_) content_->setGeometry(0, height(), window_.width(), window_.height() - height());
      outline_->setGeometry(window_.rect());
      break;
    case QEvent::Show:
      UpdateButtons();
      raise();
      outline_->raise();
      break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
      UpdateActive();
      break;
    case QEvent::ChildPolished:
      // A child made later on a window with a layout (a box's own widgets)
      // stacks over the outline until that is raised again.
      outline_->raise();
      break;
    default:
      break;
  }
  return false;
}

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool active = window_.isActiveWindow();
  const QColor background = active ? look_.background : look_.backdropBackground;
  const int line = look_.line.isValid() ? 1 : 0;
  const QRect bar = rect().adjusted(0, 0, 0, -line);
  if (active && look_.shade.isValid()) {
    QLinearGradient fade(0, bar.center().y(), 0, bar.bottom() + 1);
    fade.setColorAt(0, background);
    fade.setColorAt(1, look_.shade);
    painter.fillRect(bar, background);
    painter.fillRect(bar.adjusted(0, bar.height() / 2, 0, 0), fade);
  } else {
    painter.fillRect(bar, background);
  }
  if (line) painter.fillRect(QRect(0, height() - 1, width(), 1), look_.line);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The compositor moves the window while the button is held.
  if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
  event->accept();
}

}  // namespace platform
