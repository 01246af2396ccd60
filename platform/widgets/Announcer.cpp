/*
 * Gives an Announcer its accessible interface and sends the events that make a message heard. Qt
 * gets the interface through an installed factory, and the interface keeps no text of its own: it
 * reads the message from the Announcer at each query. Announce therefore stores the message before
 * it sends the events.
 */
#include "platform/widgets/Announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QWidget>

namespace platform {
namespace {

class AnnouncerAccessible : public QAccessibleObject {
 public:
  explicit AnnouncerAccessible(Announcer* announcer) : QAccessibleObject(announcer) {}

  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Self()->Window()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? Self()->Message() : QString(); }
  QRect rect() const override { return {}; }

 private:
  Announcer* Self() const { return static_cast<Announcer*>(object()); }
};

// Qt offers objects of other classes here too; null leaves those to its other factories.
QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Announcer::staticMetaObject.className()))
    if (auto* announcer = qobject_cast<Announcer*>(object)) return new AnnouncerAccessible(announcer);
  return nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* window) : QObject(window) {
  // The static initialiser runs once per process, so later announcers do not install the factory
  // again.
  static const bool installed = (QAccessible::installFactory(AnnouncerFactory), true);
  Q_UNUSED(installed);
  setObjectName(QStringLiteral("Announcer"));
}

// The cast holds because the constructor only takes a QWidget as the parent.
QWidget* Announcer::Window() const { return static_cast<QWidget*>(parent()); }

void Announcer::Announce(const QString& message) {
  message_ = message;
  // The message is already stored here, so Message() is current even when accessibility is
  // inactive.
  if (!QAccessible::isActive()) return;
  // Hidden first, so that a reader takes each showing as new, the same
  // message twice included.
  QAccessibleEvent hide(this, QAccessible::ObjectHide);
  QAccessible::updateAccessibility(&hide);
  QAccessibleEvent name(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  QAccessibleEvent show(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&show);
}

}  // namespace platform
