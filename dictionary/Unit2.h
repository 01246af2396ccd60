#pragma once
// The dictionary window: shows words.txt, deletes words from it and opens the
// add-word dialog. Its list mirrors the file for the whole run.
#include <QDialog>

#include <exception>
#include <memory>
#include <string>

#include "storage/WordList.h"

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

  void FormCreate();
  void EditorClick();
  void EditorDblClick();
  void btnRemoveWordClick();
  void Button1Click();
  void btnAddWordCloseClick();

 private:
  std::unique_ptr<Ui::TEditForm> ui_;
  std::exception_ptr loadFailure_;
  platform::WordListModel* model_ = nullptr;
};

extern TEditForm* EditForm;
