#pragma once
// The add-word dialog: one new word, typed in upper case and committed with
// Enter, goes to words.txt, the dictionary window and the running game.
#include <QDialog>

#include <memory>
#include <string>

namespace storage {
class WordList;
struct FileStamp;
}

namespace Ui {
class TAddWordForm;
}

class TAddWordForm : public QDialog {
  Q_OBJECT

 public:
  // The dialog's form is built the first time it is shown or its controls
  // are asked for (ui()): until then the dialog holds no controls, which
  // spares the program's start the building of a form that most games
  // never show (its line edit alone loads a face of its own).
  explicit TAddWordForm(QWidget* parent = nullptr);
  ~TAddWordForm() override;

  Ui::TAddWordForm* ui();

  void setVisible(bool visible) override;

  // The dictionary window's list, which a new word must not already be in.
  void SetDictionary(const storage::WordList* words) { dictionary_ = words; }
  // What the dictionary window knows of words.txt: a word added here moves
  // it on, so the window need not read the file again.
  void SetWordsStamp(storage::FileStamp* stamp) { wordsStamp_ = stamp; }

 signals:
  // The word is now the last line of words.txt.
  void WordAdded(const std::string& word);

 public slots:
  void FormClose();
  void AddWordKeyPress();
  void btnCloseClick();

 protected:
  // Checks the typed word and adds it to the dictionary.
  void CommitWord();
  void hideEvent(QHideEvent* event) override;

 private:
  // Builds the form and attaches what the dialog carries, once.
  void SetUp();

  std::unique_ptr<Ui::TAddWordForm> ui_;
  const storage::WordList* dictionary_ = nullptr;
  storage::FileStamp* wordsStamp_ = nullptr;
};

extern TAddWordForm* AddWordForm;
