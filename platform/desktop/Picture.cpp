#include "platform/desktop/Picture.h"

#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtMath>

#include <system_error>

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
  setPixmap(QPixmap());
  readingRatio_ = devicePixelRatioF();
  try {
    reading_ = std::async(std::launch::async, &Picture::ImageFor, file, readingRatio_);
  } catch (const std::system_error&) {
    // No thread to be had: the picture is read as the widget shows.
    reading_ = {};
  }
  if (isVisible()) ShowForScreen();
}

QImage Picture::ImageFor(const QString& file, qreal ratio) {
  QImage image = ReadPng(file);
  if (ratio > 1 && !image.isNull()) {
    const QImage twin = ReadPng(TwinOf(file));
    if (!twin.isNull()) {
      const QSize size(qCeil(image.width() * ratio), qCeil(image.height() * ratio));
      // Smooth scaling of a palette picture crashes Qt 6.4's threaded scaler,
      // so the twin is scaled as true colour.
      image = twin.size() == size ? twin
                                  : twin.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      image.setDevicePixelRatio(ratio);
    }
  }
  // In the format a pixmap keeps on screen, so that turning it into one on
  // the window's thread is no conversion.
  if (!image.isNull())
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return image;
}

QPixmap Picture::PixmapFor(qreal ratio) const { return QPixmap::fromImage(ImageFor(source_, ratio)); }

void Picture::ShowForScreen() {
  const qreal ratio = devicePixelRatioF();
  if (!pixmap().isNull() && qFuzzyCompare(pixmap().devicePixelRatio(), ratio)) return;
  QImage image;
  if (reading_.valid()) {
    // Waits for the read that setSource began, unless it was for another screen.
    image = reading_.get();
    if (!qFuzzyCompare(readingRatio_, ratio)) image = ImageFor(source_, ratio);
  } else {
    image = ImageFor(source_, ratio);
  }
  setPixmap(QPixmap::fromImage(std::move(image)));
}

bool Picture::event(QEvent* event) {
  // A window moved to a screen of another density gets a screen change.
  if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) ShowForScreen();
  return QLabel::event(event);
}

}  // namespace platform
