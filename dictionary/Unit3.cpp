#include "dictionary/Unit3.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Boxes.h"
#include "platform/widgets/Text.h"
#include "platform/desktop/Windows.h"
#include "platform/widgets/TextInput.h"
#include "storage/GameFiles.h"
#include "storage/ListFile.h"
#include "storage/WordList.h"
#include "ui_Unit3.h"

TAddWordForm* AddWordForm = nullptr;

TAddWordForm::TAddWordForm(QWidget* parent) : QDialog(parent) {}

// Defined here because deleting ui_ needs the complete type from ui_Unit3.h.
TAddWordForm::~TAddWordForm() = default;

void TAddWordForm::SetUp() {
  if (ui_) return;
  ui_ = std::make_unique<Ui::TAddWordForm>();
  ui_->setupUi(this);
  platform::SetUpFixedDialog(*this, 273, 111);
  ui_->AddWord->setValidator(new platform::Cp1251Validator(true, ui_->AddWord));
}

Ui::TAddWordForm* TAddWordForm::ui() {
  SetUp();
  return ui_.get();
}

void TAddWordForm::setVisible(bool visible) {
  // Before the dialog's first Show event, so it is shown as it was built.
  if (visible) SetUp();
  QDialog::setVisible(visible);
}

// However the dialog is closed, it opens empty next time.
void TAddWordForm::FormClose() {
  if (ui_) ui_->AddWord->clear();
}
void TAddWordForm::hideEvent(QHideEvent* event) {
  FormClose();
  QDialog::hideEvent(event);
}

void TAddWordForm::btnCloseClick() { close(); }

void TAddWordForm::AddWordKeyPress() {
  platform::RunHandler([this] { CommitWord(); });
}

void TAddWordForm::CommitWord() {
  const std::string t = platform::FromTyped(ui()->AddWord->text());
  if (t.find(' ') != std::string::npos) {
    platform::Boxes().Information(QStringLiteral("Некорректное слово."));
    return;
  }
  if (dictionary_ && dictionary_->Find(t) != storage::WordList::npos) {
    platform::Boxes().Information(QStringLiteral("Это слово уже есть."));
    return;
  }
  if (t.empty()) {
    platform::Boxes().Information(QStringLiteral("Вы должны ввести слово."));
    return;
  }
  // The file first: a word the file could not take appears nowhere, and
  // the dialog keeps it for another try.
  storage::AppendLine(storage::kWordsFile, t, wordsStamp_);
  emit WordAdded(t);
  close();
}
