/*
 * Qt takes a plain function as its update handler, so events reach the live instance through a
 * file-level pointer that the constructor sets and the destructor clears. Each event is flattened
 * into plain values as it arrives, and the queries later filter that list in arrival order. Keep
 * one instance alive at a time, since the pointer and the handler are shared.
 */
#include "tests/support/AccessibleEvents.h"

#include <QGuiApplication>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

namespace platform {
namespace {

AccessibleEvents* recorder = nullptr;

void Record(QAccessibleEvent* event) {
  if (!recorder) return;
  AccessibleEvents::Event e{event->type(), QAccessible::NoRole, {}, event->object(), event->child()};
  // An event without an interface is still recorded, with NoRole, an empty name and index -1.
  if (QAccessibleInterface* iface = event->accessibleInterface()) {
    e.role = iface->role();
    e.name = iface->text(QAccessible::Name);
    e.table = iface->tableInterface() != nullptr;
    if (QAccessibleInterface* parent = iface->parent()) {
      e.parent = parent->object();
      e.index = parent->indexOfChild(iface);
    }
  }
  // The type check is what makes the downcast valid; other events keep -1 in these fields.
  if (event->type() == QAccessible::TableModelChanged) {
    auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
    e.change = change->modelChangeType();
    e.firstRow = change->firstRow();
    e.lastRow = change->lastRow();
  }
  recorder->events.push_back(e);
}

QPlatformAccessibility* Platform() {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  return integration ? integration->accessibility() : nullptr;
}

}  // namespace

AccessibleEvents::AccessibleEvents() {
  recorder = this;
  QAccessible::installUpdateHandler(Record);
  // Activated last, so that events sent during activation already find the handler and the
  // recorder.
  if (QPlatformAccessibility* a = Platform()) a->setActive(true);
}

AccessibleEvents::~AccessibleEvents() {
  if (QPlatformAccessibility* a = Platform()) a->setActive(false);
  QAccessible::installUpdateHandler(nullptr);
  recorder = nullptr;
}

std::vector<AccessibleEvents::Event> AccessibleEvents::Of(QAccessible::Event type) const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.type == type) out.push_back(e);
  return out;
}

std::vector<QString> AccessibleEvents::Notifications() const {
  std::vector<QString> out;
  for (const Event& e : events)
    if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) out.push_back(e.name);
  return out;
}

}  // namespace platform
