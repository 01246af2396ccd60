#pragma once
// The dictionary window: shows words.txt, deletes words from it and opens the
// add-word dialog. Its list mirrors the file for the whole run; when another
// program has changed the file, a deletion is made to the file's content and
// the list reloaded from it.
#include <QDialog>

#include <exception>
#include <memory>
#include <string>

#include "storage/WordList.h"

#include "storage/FileStamp.h"

namespace Ui {
class TEditForm;
}
namespace platform {
class WordListModel;
}

class TEditForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEditForm(QWidget* parent = nullptr);
  ~TEditForm() override;

  Ui::TEditForm* ui() const { return ui_.get(); }

  // The data of the list Editor, held by its model, and its number of entries.
  storage::WordList& Words();
  const storage::WordList& Words() const;
  int WordCount = 0;
  // words.txt as this window last read or wrote it. The game's own appends
  // move it on when the file was as the window knew it, so only a change
  // made by another program makes a deletion reload the file.
  storage::FileStamp& WordsStamp() { return stamp_; }

  // Deletes the selected word after confirmation, then rewrites words.txt.
  void RemoveSelectedWord();
  // The selected row, or -1.
  int SelectedRow() const;

 signals:
  // "Добавить" asks for the add-word dialog.
  void AddWordRequested();

 public slots:
  // A word that the game or the add-word dialog has appended to words.txt.
  void AddWord(const std::string& word);
  // Words just read from words.txt: when the list holds the same entries,
  // it shares their memory from now on instead of keeping its own.
  void ShareWords(const storage::WordList& words);

  void FormCreate();
  void EditorClick();
  void EditorDblClick();
  void btnRemoveWordClick();
  void Button1Click();
  void btnAddWordCloseClick();

 private:
  // The file has changed outside: word (nullptr after a "No"), taken from
  // row, is removed from its current content, the one with that row's place
  // among equal words.
  void RemoveFromChangedFile(const std::string* word, size_t row);

  std::unique_ptr<Ui::TEditForm> ui_;
  storage::FileStamp stamp_;
  std::exception_ptr loadFailure_;
  platform::WordListModel* model_ = nullptr;
};

extern TEditForm* EditForm;
