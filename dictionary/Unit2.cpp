#include "dictionary/Unit2.h"

#include "dictionary/Unit3.h"
#include "platform/Application.h"
#include "platform/Boxes.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "platform/Windows.h"
#include "platform/WordListModel.h"
#include "storage/ListFile.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QScopeGuard>

#include <algorithm>

TEditForm* EditForm = nullptr;

namespace {
const char* const kWordsFile = "words.txt";
}

TEditForm::TEditForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TEditForm>()) {
  EditForm = this;
  ui_->setupUi(this);
  platform::SetUpFixedDialog(*this, 327, 276);
  model_ = new platform::WordListModel(&Words, this);
  ui_->Editor->setModel(model_);
  // Selecting with the keyboard counts as a click in the list.
  connect(ui_->Editor->selectionModel(), &QItemSelectionModel::currentChanged, this, &TEditForm::EditorClick);
  platform::RunHandler([this] { FormCreate(); });
}

TEditForm::~TEditForm() {
  if (EditForm == this) EditForm = nullptr;
}

void TEditForm::FormCreate() {
  // Entries read before a failure stay in the list, and the count follows them.
  const auto sync = qScopeGuard([this] {
    WordCount = static_cast<int>(Words.size());
    model_->Reset();
  });
  try {
    storage::LoadList(kWordsFile, Words, &stamp_);
  } catch (...) {
    loadFailure_ = std::current_exception();
    throw;
  }
}

void TEditForm::AddWordFromGame(const std::string& word) {
  model_->BeginAppend();
  Words.push_back(word);
  model_->EndAppend();
  ++WordCount;
}

bool TEditForm::Contains(const std::string& word) const {
  for (const std::string& w : Words)
    if (w == word) return true;
  return false;
}

int TEditForm::SelectedRow() const { return ui_->Editor->selectedRow(); }

void TEditForm::EditorClick() { ui_->btnRemoveWord->setEnabled(true); }
void TEditForm::EditorDblClick() {
  platform::RunHandler([this] { RemoveSelectedWord(); });
}
void TEditForm::btnRemoveWordClick() {
  platform::RunHandler([this] { RemoveSelectedWord(); });
}

void TEditForm::RemoveSelectedWord() {
  const int row = SelectedRow();
  // Nothing selected: nothing to delete, and the file stays as it is.
  if (row < 0 || row >= static_cast<int>(Words.size())) {
    QApplication::beep();
    return;
  }
  // A list that could not be read whole does not mirror the file: rewriting
  // the file from it would lose the words it lacks. Deleting reports the
  // failure the load had instead.
  if (loadFailure_) std::rethrow_exception(loadFailure_);
  const size_t at = static_cast<size_t>(row);
  const std::string word = Words[at];
  const bool remove = platform::Boxes().Confirmation(QStringLiteral("Удалить слово ") + platform::ToDisplay(word) +
                                                     QStringLiteral(" ?"));
  if (remove) {
    model_->BeginRemove(row);
    Words.erase(Words.begin() + static_cast<std::ptrdiff_t>(at));
    model_->EndRemove();
    --WordCount;
  }
  try {
    // Whatever the answer, the file is rewritten from the list, unless
    // another program has changed it since this window last read or wrote it.
    if (!storage::RewriteList(kWordsFile, Words, stamp_)) RemoveFromChangedFile(remove ? &word : nullptr, at);
  } catch (...) {
    // The file still holds the word (it is rewritten whole or not at all),
    // so the list takes it back and keeps showing what the file holds.
    if (remove) {
      model_->BeginInsert(row);
      Words.insert(Words.begin() + static_cast<std::ptrdiff_t>(at), word);
      model_->EndInsert();
      ++WordCount;
      ui_->Editor->setCurrentIndex(model_->index(row));
    }
    throw;
  }
}

void TEditForm::RemoveFromChangedFile(const std::string* word, size_t row) {
  // Words added or removed outside must survive: the deletion is made to the
  // file's current content, and the list then shows that content. Words this
  // run appended are in both, in the same order, so the result is the one
  // the list alone would give.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::vector<std::string> fresh;
    storage::FileStamp stamp;
    storage::LoadList(kWordsFile, fresh, &stamp);
    if (word) {
      auto it = row < fresh.size() && fresh[row] == *word ? fresh.begin() + static_cast<std::ptrdiff_t>(row)
                                                          : std::find(fresh.begin(), fresh.end(), *word);
      if (it != fresh.end()) fresh.erase(it);
    }
    if (storage::RewriteList(kWordsFile, fresh, stamp)) {
      Words = std::move(fresh);
      WordCount = static_cast<int>(Words.size());
      stamp_ = stamp;
      model_->Reset();
      return;
    }
  }
  // Another program keeps rewriting the file: leave it to that program.
  platform::RaiseInOutError(EBUSY);
}

void TEditForm::Button1Click() {
  if (AddWordForm) platform::Boxes().ShowModal(*AddWordForm);
}

void TEditForm::btnAddWordCloseClick() { hide(); }
