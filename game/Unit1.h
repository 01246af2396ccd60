#pragma once
// The main window: the state of the current game and its handlers.
#include "game/Rules.h"
#include "platform/sound/MediaPlayer.h"
#include "storage/FileStamp.h"
#include "storage/ProfileFile.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TMainForm;
}
namespace platform {
class Announcer;
class WordListModel;
}

// A letter button of the current game with its 1-based number.
struct LetterButtonEntry {
  QPushButton* Button = nullptr;
  int Number = 0;
};

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // The window starts its first game while it is created; the player plays
  // the music (the MIDI sequencer unless a test hands in another).
  explicit TMainForm(std::unique_ptr<platform::IMediaPlayer> player = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  Ui::TMainForm* ui() const { return ui_.get(); }

  // The state of the current game.
  std::array<int, rules::kMaxLetters + 1> UsedButtons{};  // 1-based by input position
  std::vector<LetterButtonEntry> LetterButtons;
  std::string Task;
  int LetterCount = 0;
  int TaskCount = 0;
  int WordCount = 0;
  int MusicNumber = 0;
  int EnteredCount = 0;
  std::unique_ptr<storage::TIniFile> ScoreFile;
  int Score = 0;
  // The play folder as the bytes getcwd gave at start-up; empty when it
  // gave none (a path beyond its limit). The files themselves are opened
  // through the folder's descriptor (storage/PlayFolder.h), never by this
  // path.
  std::string HomeDir;
  // The record that a victory must beat when the store has none.
  static constexpr int kComparedRecordDefault = 3;
  std::unique_ptr<platform::IMediaPlayer> MidiPlayer;
  QTimer* MusicTimer = nullptr;

  // The data of the two lists, held by their models: the pool (WordBox) and
  // the entered list (EnteredWords). Changes made through the lists' own
  // calls show at once.
  rules::WordList& Pool();
  const rules::WordList& Pool() const;
  rules::WordList& Entered();
  const rules::WordList& Entered() const;
  // The word being composed (InpWord).
  std::string Input;

  // The game's operations.
  void NewGame();
  void ChooseTask();
  void CreateLetterButtons();
  void ShowLetters();
  void LoadDictionary();
  void FreeLetterButtons();
  void InputClick(QObject* control);
  void EnableLetters();
  bool IsNewWord() const;
  void AppendWord(const std::string& word);
  void EndOfTurn();
  // Takes the first pool word the task's letters can form and lists it as
  // entered; the empty string when there is none.
  std::string ComputerMove();

  // Where a new game's random seed comes from: the clock, unless a test
  // needs games it can replay.
  static std::function<uint32_t()> SeedSource;

  // What the dictionary window knows of words.txt: a word the player adds
  // moves it on, so the window need not read the file again.
  void SetWordsStamp(storage::FileStamp* stamp) { wordsStamp_ = stamp; }
  // The dictionary window's list, which mirrors words.txt: a new game whose
  // file holds just its words takes a copy of it, sharing its memory,
  // rather than a second copy of every word.
  void SetDictionaryMirror(const storage::WordList* words) { dictionaryMirror_ = words; }


 signals:
  // "Словарь" asks for the dictionary window.
  void DictionaryRequested();
  // The player's new word is now the last line of words.txt.
  void WordAdded(const std::string& word);
  // A new game has read words.txt into the pool in full.
  void DictionaryLoaded();

 public slots:
  // A word added to the dictionary outside the game joins the pool.
  void AddPoolWord(const std::string& word);

  void FormCreate();
  void FormClose();
  void btnNewGameClick();
  void btnWordsManagerClick();
  void Button1Click();
  void MusicTimerTimer();
  void InputClick();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void StartMusic();
  void SetInput(std::string input);
  void AddEntered(std::string_view word);
  // An accepted input scores, is listed, and hands over to the computer.
  void AcceptInput(int points);
  void ShowCount(QLabel* label, const QString& caption, long long number);
  // What a screen reader is told: the task, the word being composed.
  void AnnounceTask();
  void AnnounceInput();

  std::unique_ptr<Ui::TMainForm> ui_;
  platform::WordListModel* poolModel_ = nullptr;
  platform::WordListModel* enteredModel_ = nullptr;
  rules::TaskLetters taskLetters_;
  storage::FileStamp* wordsStamp_ = nullptr;
  const storage::WordList* dictionaryMirror_ = nullptr;
  bool closed_ = false;
  bool musicPending_ = false;
  bool holdsPlayFolder_ = false;  // the window took the play folder and lets it go
  platform::Announcer* announcer_ = nullptr;
  // The task of the current game is yet to be told.
  bool taskPending_ = false;
  // The points of the turn being ended.
  int turnPoints_ = 0;
};

extern TMainForm* MainForm;
