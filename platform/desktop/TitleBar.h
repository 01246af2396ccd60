#pragma once
// A title bar of the game's own, for Wayland compositors that leave the
// decorations to the client. Qt's own client-side decoration offers minimise,
// maximise and close on every window whatever its flags say; this one shows
// the window's caption and only the buttons the window allows, inside the
// window above its contents. Where the compositor draws the title bars
// itself (xdg-decoration), on X11 and offscreen, nothing changes.
#include <QWidget>

class QLabel;
class QSpacerItem;
class QToolButton;

namespace platform {

// Decides, before the first window exists, whether the game draws its own
// title bars: on Wayland when the compositor offers no server-side
// decorations. Then Qt's own decoration is turned off (Qt reads that once,
// as it makes its first window) and every top-level window gets a bar when
// it is first shown. Called by the application object.
void InstallTitleBars();

// Whether the game draws its own title bars.
bool TitleBarsDrawn();

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  // Puts a bar at the top of window. The contents keep their sizes and
  // places relative to each other: a window with a layout gets a top
  // margin, and one whose children are placed by hand grows by the bar's
  // height with every child moved down, those it makes later too (moved
  // when they are first polished, which a shown child is).
  explicit TitleBar(QWidget& window);

  QString Caption() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void MoveBelow(QWidget& child);
  void UpdateButtons();
  void UpdateActive();

  QWidget& window_;
  QLabel* caption_;
  QToolButton* minimise_;
  QToolButton* close_;
  QWidget* outline_;
  QSpacerItem* balance_;
  bool byHand_ = false;
};

}  // namespace platform
