#include "tests/support/ScriptedBoxes.h"

#include "platform/Application.h"

#include <QDialog>

namespace platform {

void ScriptedBoxes::Information(const QString& text) {
  shown.push_back({BoxKind::Information, ApplicationTitle(), text});
}

bool ScriptedBoxes::Confirmation(const QString& text) {
  shown.push_back({BoxKind::Confirmation, QStringLiteral("Confirm"), text});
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
