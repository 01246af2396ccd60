#pragma once
// The dictionary window: shows words.txt, deletes words from it and opens the
// add-word dialog. Its list mirrors the file for the whole run.
#include <QDialog>

#include <exception>
#include <memory>
#include <string>
#include <vector>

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

  // The data of the list Editor, and its number of entries.
  std::vector<std::string> Words;
  int WordCount = 0;

  // A word that the game or the add-word dialog has appended to words.txt.
  void AddWordFromGame(const std::string& word);
  bool Contains(const std::string& word) const;
  // Deletes the selected word after confirmation, then rewrites words.txt.
  void RemoveSelectedWord();
  // The selected row, or -1.
  int SelectedRow() const;

 public slots:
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
