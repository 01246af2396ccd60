#include "dictionary/Unit2.h"

#include "core/Errors.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/Boxes.h"
#include "platform/widgets/Text.h"
#include "platform/desktop/Windows.h"
#include "platform/widgets/WordListModel.h"
#include "storage/GameFiles.h"
#include "storage/ListFile.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QScopeGuard>

TEditForm* EditForm = nullptr;

using storage::kWordsFile;

TEditForm::TEditForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TEditForm>()) {
  ui_->setupUi(this);
  platform::SetUpFixedDialog(*this, 327, 276);
  model_ = new platform::WordListModel(this);
  ui_->Editor->setModel(model_);
  // Selecting with the keyboard counts as a click in the list.
  connect(ui_->Editor, &platform::WordListView::KeySelected, this, &TEditForm::EditorClick);
  platform::RunHandler([this] { FormCreate(); });
}

TEditForm::~TEditForm() = default;

void TEditForm::FormCreate() {
  // Entries read before a failure stay in the list, and the count follows them.
  const auto sync = qScopeGuard([this] { WordCount = static_cast<int>(Words().size()); });
  try {
    storage::LoadList(kWordsFile, Words(), &stamp_);
  } catch (...) {
    loadFailure_ = std::current_exception();
    throw;
  }
}

storage::WordList& TEditForm::Words() { return model_->Words(); }
const storage::WordList& TEditForm::Words() const { return model_->Words(); }

void TEditForm::ShareWords(const storage::WordList& words) { Words().ShareWordsOf(words); }

void TEditForm::AddWord(const std::string& word) {
  Words().Append(word);
  ++WordCount;
}

int TEditForm::SelectedRow() const { return ui_->Editor->SelectedRow(); }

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
  if (row < 0 || row >= static_cast<int>(Words().size())) {
    QApplication::beep();
    return;
  }
  // A list that could not be read whole does not mirror the file: rewriting
  // the file from it would lose the words it lacks. Deleting reports the
  // failure the load had instead.
  if (loadFailure_) std::rethrow_exception(loadFailure_);
  const size_t at = static_cast<size_t>(row);
  const std::string word(Words()[at]);
  const bool remove = platform::Boxes().Confirmation(QStringLiteral("Удалить слово ") + platform::ToDisplay(word) +
                                                     QStringLiteral(" ?"));
  if (remove) {
    Words().Remove(at);
    --WordCount;
  }
  try {
    // Whatever the answer, the file is rewritten from the list, unless
    // another program has changed it since this window last read or wrote it.
    // After "No" too, so the file takes the plain form the list shows (CR LF, no 0x1A).
    if (!storage::RewriteList(kWordsFile, Words(), stamp_)) RemoveFromChangedFile(remove ? &word : nullptr, at);
  } catch (...) {
    // The file still holds the word (it is rewritten whole or not at all),
    // so the list takes it back and keeps showing what the file holds.
    if (remove) {
      Words().Insert(at, word);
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
  // Equal words are told apart by their order: the selected one is the
  // rank-th of its kind in the list (the rows before it are unchanged), and
  // the rank-th one in the file goes, or the last one there when the file
  // now holds fewer.
  size_t rank = 0;
  if (word)
    for (size_t i = Words().Find(*word); i < row; i = Words().Find(*word, i + 1)) ++rank;
  for (int attempt = 0; attempt < 10; ++attempt) {
    storage::WordList fresh;
    storage::FileStamp stamp;
    storage::LoadList(kWordsFile, fresh, &stamp);
    if (word) {
      size_t at = fresh.Find(*word);
      for (size_t k = 0; k < rank && at != storage::WordList::npos; ++k) {
        const size_t next = fresh.Find(*word, at + 1);
        if (next == storage::WordList::npos) break;
        at = next;
      }
      if (at != storage::WordList::npos) fresh.Remove(at);
    }
    if (storage::RewriteList(kWordsFile, fresh, stamp)) {
      Words() = std::move(fresh);
      WordCount = static_cast<int>(Words().size());
      stamp_ = stamp;
      return;
    }
  }
  // Another program keeps rewriting the file: leave it to that program.
  core::RaiseInOutError(EBUSY);
}

void TEditForm::Button1Click() { emit AddWordRequested(); }

void TEditForm::btnAddWordCloseClick() { hide(); }
