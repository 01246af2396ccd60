#include "game/Unit4.h"

#include "game/Unit1.h"
#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/Windows.h"
#include "platform/TextInput.h"
#include "storage/GameFiles.h"
#include "ui_Unit4.h"

#include <QCloseEvent>

TInpName* InpName = nullptr;

TInpName::TInpName(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TInpName>()) {
  ui_->setupUi(this);
  platform::SetUpFixedDialog(*this, 214, 110, platform::DialogClose::Refused);
  ui_->RecordName->setValidator(new platform::Cp1251Validator(false, ui_->RecordName));
}

TInpName::~TInpName() = default;

void TInpName::btnRecOkClick() {
  // A name the store cannot take is reported; the dialog still closes, as
  // the record itself is already written.
  platform::RunHandler([this] {
    if (MainForm && MainForm->ScoreFile)
      MainForm->ScoreFile->WriteString(storage::kScoreSection, storage::kNameKey, platform::FromTyped(ui_->RecordName->text()));
  });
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
