#include "platform/desktop/Picture.h"

#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtMath>

namespace platform {
namespace {

QString TwinOf(const QString& file) {
  const QFileInfo info(file);
  return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
}

}  // namespace

QImage ReadPng(const QString& file) {
  QImageReader reader(file, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

Picture::Picture(QWidget* parent) : QLabel(parent) {}

void Picture::setSource(const QString& file) {
  source_ = file;
  ShowForScreen();
}

QPixmap Picture::PixmapFor(qreal ratio) const {
  QImage image = ReadPng(source_);
  if (ratio <= 1 || image.isNull()) return QPixmap::fromImage(image);
  const QImage twin = ReadPng(TwinOf(source_));
  if (twin.isNull()) return QPixmap::fromImage(image);
  const QSize size(qCeil(image.width() * ratio), qCeil(image.height() * ratio));
  // Smooth scaling of a palette picture crashes Qt 6.4's threaded scaler,
  // so the twin is scaled as true colour.
  QPixmap pixmap = QPixmap::fromImage(
      twin.size() == size ? twin
                          : twin.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

void Picture::ShowForScreen() {
  const qreal ratio = devicePixelRatioF();
  if (pixmap().isNull() || !qFuzzyCompare(pixmap().devicePixelRatio(), ratio)) setPixmap(PixmapFor(ratio));
}

bool Picture::event(QEvent* event) {
  // A window moved to a screen of another density gets a screen change.
  if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) ShowForScreen();
  return QLabel::event(event);
}

}  // namespace platform
