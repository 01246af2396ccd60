#include "platform/Windows.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

void CentreOnScreen(QWidget& window) {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - QPoint(window.width() / 2, window.height() / 2));
}

void SetUpFixedDialog(QDialog& dialog, int width, int height) {
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setFixedSize(width, height);
  dialog.setModal(true);
  CentreOnScreen(dialog);
}

}  // namespace platform
