#pragma once
// Tells a screen reader a short message without moving the focus and without
// anything on the screen: an accessible object of role Notification under a
// window, named by the last message, that shows itself again for each one.
// Screen readers speak a notification that shows whatever has the focus.
#include <QObject>
#include <QString>

class QWidget;

namespace platform {

class Announcer : public QObject {
  Q_OBJECT
 public:
  // The notification belongs to window's accessible tree.
  explicit Announcer(QWidget* window);

  void Announce(const QString& message);
  const QString& Message() const { return message_; }
  QWidget* Window() const;

 private:
  QString message_;
};

}  // namespace platform
