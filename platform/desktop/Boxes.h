#pragma once
// Every box the game shows goes through one interface: the information,
// confirmation and error boxes, and the modal windows. The Qt implementation
// shows real boxes; tests install scripted ones (tests/support) that answer
// and inspect them without a modal loop.
#include <QString>

#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

namespace platform {

enum class BoxKind { Information, Confirmation, Error, Modal };

class IBoxes {
 public:
  virtual ~IBoxes() = default;
  // Caption "Kalmor", one "OK" button.
  virtual void Information(const QString& text) = 0;
  // Caption "Confirm", question icon, "&Yes" and "&No"; true only for Yes.
  virtual bool Confirmation(const QString& text) = 0;
  // Caption "Kalmor", stop icon, one "OK" button; text as given.
  virtual void Error(const QString& text) = 0;
  // Shows a window modally and returns when it is hidden again.
  virtual void ShowModal(QDialog& dialog) = 0;
};

// The boxes in use: the Qt ones unless a test installed others.
IBoxes& Boxes();
// Installs boxes (nullptr restores the Qt ones); the caller keeps ownership.
void SetBoxes(IBoxes* boxes);

// The box that QtBoxes shows for an information, confirmation or error box,
// ready to run: caption, icon, text and buttons, and wide enough for the
// window manager to show the whole caption in its title bar.
std::unique_ptr<QMessageBox> CreateMessageBox(BoxKind kind, const QString& text, QWidget* parent = nullptr);

// The width a window's title bar needs to show caption whole: the caption in
// the title font and the window manager's icon and buttons beside it.
int TitleBarWidth(const QString& caption);

class QtBoxes : public IBoxes {
 public:
  void Information(const QString& text) override;
  bool Confirmation(const QString& text) override;
  void Error(const QString& text) override;
  void ShowModal(QDialog& dialog) override;
};

}  // namespace platform
