#pragma once
// The frames of the program's windows: fixed size, centred on the screen.
class QDialog;
class QWidget;

namespace platform {

// Centres a window on the primary screen's free area.
void CentreOnScreen(QWidget& window);

// A modal dialog of fixed size with a title bar and no border icons,
// centred on the screen.
void SetUpFixedDialog(QDialog& dialog, int width, int height);

}  // namespace platform
