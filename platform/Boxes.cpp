/*
 * Sends the program's message boxes and modal dialogs through one replaceable object. Boxes()
 * yields the Qt implementation, which blocks until the user responds, unless SetBoxes() has put
 * another in its place. The scripted implementation records each request in shown and takes its
 * replies from queues, so it waits for nobody.
 */
#include "platform/Boxes.h"

#include "platform/Application.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

QtBoxes qtBoxes;
// Not owned: the object set here must outlive its use, and setting null brings qtBoxes back.
IBoxes* current = nullptr;

QWidget* ActiveParent() { return QApplication::activeWindow(); }

}  // namespace

IBoxes& Boxes() { return current ? *current : qtBoxes; }
void SetBoxes(IBoxes* boxes) { current = boxes; }

void QtBoxes::Information(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, ActiveParent());
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

bool QtBoxes::Confirmation(const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, ActiveParent());
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  // Escape picks the sole No-role button, so dismissing the box counts as a refusal.
  return box.clickedButton() == yes;
}

void QtBoxes::Error(const QString& text) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, ActiveParent());
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

void QtBoxes::ShowModal(QDialog& dialog) { dialog.exec(); }

void ScriptedBoxes::Information(const QString& text) {
  shown.push_back({BoxKind::Information, ApplicationTitle(), text});
}

bool ScriptedBoxes::Confirmation(const QString& text) {
  shown.push_back({BoxKind::Confirmation, QStringLiteral("Confirm"), text});
  // An exhausted queue means no: with one true queued, the first call returns true and the second
  // false.
  if (answers.empty()) return false;
  bool yes = answers.front();
  answers.pop_front();
  return yes;
}

void ScriptedBoxes::Error(const QString& text) { shown.push_back({BoxKind::Error, ApplicationTitle(), text}); }

void ScriptedBoxes::ShowModal(QDialog& dialog) {
  shown.push_back({BoxKind::Modal, dialog.windowTitle(), dialog.objectName()});
  dialog.show();
  if (!modals.empty()) {
    auto action = std::move(modals.front());
    // Removed before it runs, so an action that opens another modal dialog gets the next entry.
    modals.pop_front();
    action(dialog);
  }
  dialog.hide();
}

QStringList ScriptedBoxes::Texts(BoxKind kind) const {
  QStringList texts;
  for (const Shown& s : shown)
    if (s.kind == kind) texts << s.text;
  return texts;
}

}  // namespace platform
