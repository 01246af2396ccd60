#pragma once
// A title bar of the game's own, for Wayland compositors that leave the
// decorations to the client. Qt's own client-side decoration offers minimise,
// maximise and close on every window whatever its flags say; this one shows
// the window's caption and only the buttons the window allows, inside the
// window above its contents, in the look of the desktop's own bars (GNOME's
// header bar on GNOME, weston's frame elsewhere). Where the compositor draws
// the title bars itself (xdg-decoration), on X11 and offscreen, nothing
// changes.
#include <QByteArrayView>
#include <QColor>
#include <QWidget>

class QLabel;
class QPalette;
class QSpacerItem;
class QToolButton;

namespace platform {

// The desktops whose own title bars the game's bar follows.
enum class TitleBarDesktop {
  Gnome,   // mutter: GNOME's header bar
  Weston,  // weston and any other compositor that draws no bars: weston's
};

// The desktop named by XDG_CURRENT_DESKTOP's value (a colon-separated list).
TitleBarDesktop DesktopOf(QByteArrayView currentDesktop);

// How a desktop's own title bars look, in logical pixels (Qt scales them
// with the screen), their colours taken from the application's palette
// where the desktop's own follow a theme.
struct TitleBarLook {
  int height = 0;            // the bar's, its bottom line included
  QSize button;              // a button's area, where it takes clicks
  int spacing = 0;           // between two buttons
  int margin = 0;            // from the bar's right end to the last button
  int captionPixelSize = 0;  // the caption's bold face; 0: the application's size
  bool round = false;        // a round button face, else a framed box
  int face = 0;              // the round face's diameter
  int glyphSize = 8;         // the side of the glyph's square
  QColor background, backdropBackground;  // active and inactive window
  QColor shade;  // an active bar's lower half fades to it; invalid: flat
  QColor line;                            // the bar's bottom line
  QColor text, backdropText;
  QColor buttonFace, buttonHover, buttonDown, buttonFrame;
  QColor glyph;
  qreal backdropOpacity = 1;  // of the buttons while the window is inactive
};

TitleBarLook LookOf(TitleBarDesktop desktop, const QPalette& palette);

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
  // The look is the running desktop's, chosen once.
  explicit TitleBar(QWidget& window);
  TitleBar(QWidget& window, const TitleBarLook& look);

  const TitleBarLook& Look() const { return look_; }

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
  const TitleBarLook look_;
  QLabel* caption_;
  QToolButton* minimise_;
  QToolButton* close_;
  QWidget* outline_;
  QWidget* content_ = nullptr;
  QSpacerItem* balance_;
};

}  // namespace platform
