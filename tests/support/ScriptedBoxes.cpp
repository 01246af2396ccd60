#include "tests/support/ScriptedBoxes.h"

#include <QDialog>
#include <QMessageBox>

namespace platform {

void ScriptedBoxes::Record(BoxKind kind, const QString& text) {
  // The box that the Qt boxes would run, built by the same factory and never
  // shown: what a test reads is the real box's caption and text.
  const auto box = CreateMessageBox(kind, text);
  shown.push_back({kind, box->windowTitle(), box->text()});
}

void ScriptedBoxes::Information(const QString& text) { Record(BoxKind::Information, text); }

bool ScriptedBoxes::Confirmation(const QString& text) {
  Record(BoxKind::Confirmation, text);
  if (answers.empty()) return false;
  bool yes = answers.front();
  answers.pop_front();
  return yes;
}

void ScriptedBoxes::Error(const QString& text) { Record(BoxKind::Error, text); }

void ScriptedBoxes::ShowModal(QDialog& dialog) {
  // Recorded as shown: a dialog may build its form only then.
  dialog.show();
  shown.push_back({BoxKind::Modal, dialog.windowTitle(), dialog.objectName()});
  if (!modals.empty()) {
    auto action = std::move(modals.front());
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
