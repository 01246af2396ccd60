#include "platform/Fonts.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QWidget>

namespace platform {
namespace {

// Sees every font a widget is given (the change event follows each setFont
// at once, before the widget measures anything) and swaps a missing named
// face for its stand-in.
class FontStandIns : public QObject {
 public:
  FontStandIns(QHash<QString, QString> standIns, QObject* parent) : QObject(parent), standIns_(std::move(standIns)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FontChange && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      const auto standIn = standIns_.constFind(widget->font().family());
      if (standIn != standIns_.cend()) {
        QFont font = widget->font();
        font.setFamily(*standIn);
        // Sends its own change event, which finds the stand-in and passes.
        widget->setFont(font);
      }
    }
    return false;
  }

 private:
  const QHash<QString, QString> standIns_;
};

}  // namespace

void InstallFontStandIns(const std::vector<std::pair<QString, QString>>& namedAndStandIn) {
  const QStringList installed = QFontDatabase::families();
  QHash<QString, QString> standIns;
  for (const auto& [named, standIn] : namedAndStandIn) {
    QFont::insertSubstitution(named, standIn);
    if (!installed.contains(named, Qt::CaseInsensitive) && installed.contains(standIn, Qt::CaseInsensitive))
      standIns.insert(named, standIn);
  }
  if (!standIns.isEmpty()) qApp->installEventFilter(new FontStandIns(std::move(standIns), qApp));
}

}  // namespace platform
