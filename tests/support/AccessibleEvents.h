#pragma once
// Turns Qt's accessibility on as a screen reader's presence does, without
// one, and records every accessibility event the widgets send while it
// lives: the event's type, and the role, name and row (for an event on a
// list's row) of the object it is about, read when the event is sent.
#include <QAccessible>
#include <QString>

#include <vector>

namespace platform {

class AccessibleEvents {
 public:
  struct Event {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QObject* object;
    int child;  // the row for an event on a list's row, else -1
    // The object's parent in the tree, and its index there.
    QObject* parent = nullptr;
    int index = -1;
    // For a table's model change: its kind and rows.
    int change = -1;
    int firstRow = -1;
    int lastRow = -1;
    // Whether the object offers the table interface a reader reads rows by.
    bool table = false;
  };

  AccessibleEvents();
  ~AccessibleEvents();
  AccessibleEvents(const AccessibleEvents&) = delete;
  AccessibleEvents& operator=(const AccessibleEvents&) = delete;

  // Whether accessibility could be turned on on this platform.
  static bool Active() { return QAccessible::isActive(); }

  // The events of a type, oldest first.
  std::vector<Event> Of(QAccessible::Event type) const;
  // The names of the notifications shown, oldest first.
  std::vector<QString> Notifications() const;
  void Clear() { events.clear(); }

  std::vector<Event> events;
};

}  // namespace platform
