#include "platform/Application.h"

#include "platform/Boxes.h"

namespace platform {
namespace {
QString title = QStringLiteral("Kalmor");
}

QString ApplicationTitle() { return title; }
void SetApplicationTitle(const QString& t) { title = t; }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  SetApplicationTitle(QStringLiteral("Kalmor"));
  setApplicationName(QStringLiteral("kalmor"));
}

QString ErrorBoxText(const std::exception& e) {
  QString text = QString::fromUtf8(e.what());
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

void ShowException(const std::exception& e) { Boxes().Error(ErrorBoxText(e)); }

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
