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
// as it makes its first window). The game's windows get their bars as they
// are set up (AttachWindow); any other framed top-level window gets one when
// it is first shown. Called by the application object.
void InstallTitleBars();

// Whether the game draws its own title bars.
bool TitleBarsDrawn();

// Gives window its bar where the game draws them, if it is a window that a
// desktop frames (not a menu, a tooltip or a pop-up) and has none yet.
void AddTitleBar(QWidget& window);

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  // Puts a bar at the top of window. The contents keep their sizes and
  // places relative to each other: a window with a layout gets a top
  // margin, which the layout keeps its controls below; in one whose
  // children are placed by hand they move, in their stacking and tab order
  // and at their own geometry, into a container below the bar (Content()),
  // and the window grows by the bar's height.
  explicit TitleBar(QWidget& window);

  // The container that holds the controls of a window placed by hand, where
  // its later controls go too; nullptr for a window with a layout.
  QWidget* Content() const { return content_; }

  QString Caption() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void MoveIntoContent();
  void UpdateButtons();
  void UpdateActive();

  QWidget& window_;
  QLabel* caption_;
  QToolButton* minimise_;
  QToolButton* close_;
  QWidget* outline_;
  QWidget* content_ = nullptr;
  QSpacerItem* balance_;
};

}  // namespace platform
