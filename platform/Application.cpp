/*
 * Sets up the application's name and icon and turns escaping exceptions into error boxes.
 * RunHandler guards a single handler and TApplication::notify the delivery of an event; both catch
 * std::exception only and show it through ShowException.
 */
#include "platform/Application.h"

#include "platform/Boxes.h"

namespace platform {
namespace {
QString title = QStringLiteral("Kalmor");
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/kalmor/kalmor-%1.png").arg(size), QSize(size, size));
  return icon;
}

QString ApplicationTitle() { return title; }
void SetApplicationTitle(const QString& t) { title = t; }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  SetApplicationTitle(QStringLiteral("Kalmor"));
  setApplicationName(QStringLiteral("kalmor"));
  setWindowIcon(ApplicationIcon());
}

QString ErrorBoxText(const std::exception& e) {
  QString text = QString::fromUtf8(e.what());
  // "No sound" becomes "No sound."; text that already ends in a full stop stays as it is.
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

void ShowException(const std::exception& e) { Boxes().Error(ErrorBoxText(e)); }

// False means the handler was cut short; whatever it changed before throwing is not undone.
bool RunHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

}  // namespace platform
