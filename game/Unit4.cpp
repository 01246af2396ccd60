#include "game/Unit4.h"

#include "game/Unit1.h"
#include "platform/desktop/Application.h"
#include "platform/widgets/Text.h"
#include "platform/desktop/Windows.h"
#include "platform/widgets/TextInput.h"
#include "storage/GameFiles.h"
#include "ui_Unit4.h"

#include <QCloseEvent>

TInpName* InpName = nullptr;

TInpName::TInpName(QWidget* parent) : QDialog(parent) {}

TInpName::~TInpName() = default;

void TInpName::SetUp() {
  if (ui_) return;
  ui_ = std::make_unique<Ui::TInpName>();
  ui_->setupUi(this);
  platform::SetUpFixedDialog(*this, 214, 110, platform::DialogClose::Refused);
  ui_->RecordName->setValidator(new platform::Cp1251Validator(false, ui_->RecordName));
}

Ui::TInpName* TInpName::ui() {
  SetUp();
  return ui_.get();
}

void TInpName::setVisible(bool visible) {
  // Before the dialog's first Show event, so it is shown as it was built.
  if (visible) SetUp();
  QDialog::setVisible(visible);
}

void TInpName::btnRecOkClick() {
  // The new record and the name reach the store in one write, and only
  // while the score still beats the stored record: another program, or a
  // game whose record store is the same file, may have stored a higher one
  // while this dialog was open.
  // If the write fails (a lock held elsewhere, a full disk), the error is
  // shown and the dialog stays open with the name typed, so that "Ok" can
  // be pressed again once the cause is gone: the record is not lost.
  const bool done = platform::RunHandler([this] {
    if (!MainForm || !MainForm->ScoreFile) return;
    const std::string name = platform::FromTyped(ui()->RecordName->text());
    if (RecordScore)
      MainForm->ScoreFile->WriteIfGreater(storage::kScoreSection, storage::kHiScoreKey, *RecordScore,
                                          TMainForm::kComparedRecordDefault, {{storage::kNameKey, name}});
    else
      MainForm->ScoreFile->WriteString(storage::kScoreSection, storage::kNameKey, name);
    RecordScore.reset();
  });
  if (!done) return;
  closing_ = true;
  accept();
  closing_ = false;
}

void TInpName::closeEvent(QCloseEvent* event) {
  if (closing_)
    event->accept();
  else
    event->ignore();
}
