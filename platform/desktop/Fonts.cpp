#include "platform/desktop/Fonts.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QWidget>

#ifdef KALMOR_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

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

// The family fontconfig gives a font named family (often a generic name such
// as "Sans Serif" that no installed family bears): the face the toolkit ends
// up with, found without its search for fallbacks. Empty without fontconfig.
QString MatchedFamily(const QString& family) {
  QString matched;
#ifdef KALMOR_HAVE_FONTCONFIG
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      matched = QString::fromUtf8(reinterpret_cast<const char*>(name));
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
#else
  Q_UNUSED(family);
#endif
  return matched;
}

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

  // The application's default face shows in the boxes and in a line edit's
  // first layout. Where it is a name no installed family bears, it gets the
  // family fontconfig matches it to: the same face, without the search.
  QFont font = QApplication::font();
  if (!installed.contains(font.family(), Qt::CaseInsensitive)) {
    const QString matched = MatchedFamily(font.family());
    if (installed.contains(matched, Qt::CaseInsensitive)) {
      font.setFamily(matched);
      QApplication::setFont(font);
    }
  }
}

}  // namespace platform
