#pragma once
// A fixed picture that stays sharp on high-density screens. It shows its
// picture file where a point is one device pixel, and its twin drawn at
// twice the size ("title@2x.png" beside "title.png") where a point has more,
// scaled smoothly for ratios in between. The picture is read and decoded on
// a thread of its own from the moment its source is set, while the window
// goes on being built, and shown from the widget's first Show event on.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <future>

namespace platform {

// The picture in a PNG file, read by the toolkit's own PNG decoder. Reading
// a file without naming its format has the toolkit load every image format
// plugin (GIF, ICO, JPEG, ...) to ask each whether it is theirs before it
// tries its own decoders, a few milliseconds of loading libraries at start.
// Null when the file cannot be read as PNG.
QImage ReadPng(const QString& file);

class Picture : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString source READ source WRITE setSource)

 public:
  explicit Picture(QWidget* parent = nullptr);

  QString source() const { return source_; }
  void setSource(const QString& file);

  // The picture for a screen with this many device pixels per point.
  QPixmap PixmapFor(qreal ratio) const;
  // The same as an image, which may be made on any thread.
  static QImage ImageFor(const QString& file, qreal ratio);

 protected:
  bool event(QEvent* event) override;

 private:
  void ShowForScreen();

  QString source_;
  // The picture being read for the screen the widget is on when its
  // source is set, and that screen's ratio.
  std::future<QImage> reading_;
  qreal readingRatio_ = 0;
};

}  // namespace platform
