#pragma once
// Boxes for tests and benchmarks, installed in place of the Qt ones while
// they live: no modal loop runs, each box is answered from a script and
// recorded with the caption and text of the box the platform builds for it.
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "platform/desktop/Boxes.h"

namespace platform {

class ScriptedBoxes : public IBoxes {
 public:
  struct Shown {
    BoxKind kind;
    QString caption;
    QString text;
  };

  ScriptedBoxes() { SetBoxes(this); }
  ~ScriptedBoxes() override { SetBoxes(nullptr); }
  ScriptedBoxes(const ScriptedBoxes&) = delete;
  ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

  // Answer for the next confirmation; with none queued the answer is No.
  void SetNextAnswer(bool yes) { answers.push_back(yes); }
  // What to do with the next modal window instead of running its loop; with
  // none queued the window is only shown and hidden again.
  void SetNextModal(std::function<void(QDialog&)> action) { modals.push_back(std::move(action)); }

  void Information(const QString& text) override;
  bool Confirmation(const QString& text) override;
  void Error(const QString& text) override;
  void ShowModal(QDialog& dialog) override;

  // Texts of the boxes of one kind, in the order shown.
  QStringList Texts(BoxKind kind) const;
  void Clear() { shown.clear(); }

  std::vector<Shown> shown;
  std::deque<bool> answers;
  std::deque<std::function<void(QDialog&)>> modals;

 private:
  void Record(BoxKind kind, const QString& text);
};

}  // namespace platform
