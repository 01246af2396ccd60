#include "platform/desktop/TitleBar.h"

#include "platform/desktop/Wayland.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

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

QToolButton* BarButton(QWidget& bar, QStyle::StandardPixmap icon, const QString& name, const QString& tip) {
  auto* button = new QToolButton(&bar);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(bar.style()->standardIcon(icon, nullptr, &bar));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

}  // namespace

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

TitleBar::TitleBar(QWidget& window) : QWidget(&window), window_(window) {
  setObjectName(QStringLiteral("TitleBar"));
  QFont font = QApplication::font();
  font.setBold(true);
  setFont(font);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("TitleBarCaption"));
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  minimise_ = BarButton(*this, QStyle::SP_TitleBarMinButton, QStringLiteral("TitleBarMinimise"),
                        QStringLiteral("Свернуть"));
  close_ = BarButton(*this, QStyle::SP_TitleBarCloseButton, QStringLiteral("TitleBarClose"),
                     QStringLiteral("Закрыть"));
  connect(minimise_, &QToolButton::clicked, this, [this] { window_.showMinimized(); });
  // The window's own close, so a window that refuses it (or a box, whose
  // close is its Escape answer) decides as it does for Alt+F4.
  connect(close_, &QToolButton::clicked, this, [this] { window_.close(); });

  const int height = QFontMetrics(font).height() + 12;
  const int button = height - 4;
  for (QToolButton* b : {minimise_, close_}) {
    b->setFixedSize(button, button);
    b->setIconSize(QSize(button - 8, button - 8));
  }
  auto* row = new QHBoxLayout(this);
  // The caption is centred on the bar: a space as wide as the buttons shown
  // on its right balances them.
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);
  balance_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row->addItem(balance_);
  row->addWidget(caption_, 1);
  row->addWidget(minimise_);
  row->addWidget(close_);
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
  const int shown = int(minimise_->isVisibleTo(this)) + int(close_->isVisibleTo(this));
  balance_->changeSize(shown * close_->width(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (layout()) layout()->invalidate();
}

void TitleBar::UpdateActive() {
  // The caption is greyed while the window is not the active one.
  QPalette palette = caption_->palette();
  palette.setColor(QPalette::WindowText, window_.palette().color(
                                             window_.isActiveWindow() ? QPalette::Active : QPalette::Disabled,
                                             QPalette::WindowText));
  caption_->setPalette(palette);
  update();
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
  const QPalette::ColorGroup group = window_.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  painter.fillRect(rect(), palette().color(group, QPalette::Window).darker(window_.isActiveWindow() ? 110 : 104));
  painter.setPen(palette().color(group, QPalette::Mid));
  painter.drawLine(0, height() - 1, width(), height() - 1);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The compositor moves the window while the button is held.
  if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
  event->accept();
}

}  // namespace platform
