#pragma once
// A play folder in a temporary directory, scripted boxes and the four windows,
// for tests that drive the game through its handlers.
#include "dictionary/Unit2.h"
#include "dictionary/Unit3.h"
#include "game/Program.h"
#include "game/Unit1.h"
#include "game/Unit4.h"
#include "core/Errors.h"
#include "tests/support/ScriptedBoxes.h"
#include "platform/sound/MediaPlayer.h"
#include "platform/widgets/Text.h"
#include "WordListPrint.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A player that plays nothing and reports what it was asked; with `refuse`
// set its Open() fails as a player without its piece does.
class SilentPlayer : public platform::IMediaPlayer {
 public:
  void Open() override {
    opened.push_back(FileName);
    if (refuse) throw core::EMCIDeviceError("Не удаётся открыть музыкальный файл " + FileName);
  }
  void Play() override {}
  platform::TMPModes Mode() const override { return mode; }
  std::vector<std::string> opened;
  platform::TMPModes mode = platform::TMPModes::mpPlaying;
  bool refuse = false;
};

// Types text into a widget as key presses carrying their characters (any
// script, unlike QTest::keyClicks).
inline void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Windows-1251 bytes of a UTF-8 literal.
inline std::string W(const char* utf8) { return platform::FromTyped(QString::fromUtf8(utf8)); }

// File lines: each word followed by CR LF.
inline std::string Lines(const std::vector<const char*>& words) {
  std::string out;
  for (const char* w : words) out += W(w) + "\r\n";
  return out;
}

class PlayFolder {
 public:
  PlayFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~PlayFolder() { QDir::setCurrent(previous_); }

  std::string Path(const char* name) const { return (dir_.path() + QLatin1Char('/') + QLatin1String(name)).toStdString(); }

  void Write(const char* name, const std::string& bytes) const {
    std::ofstream f(Path(name), std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::string Read(const char* name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool Exists(const char* name) const { return QFile::exists(QString::fromStdString(Path(name))); }
  void Remove(const char* name) const { QFile::remove(QString::fromStdString(Path(name))); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// A play folder whose one task is КАРТОН, the task most tests play.
class KartonFolder : public PlayFolder {
 public:
  KartonFolder() { Write("tasks.txt", Lines({"КАРТОН"})); }
};

// The four windows over a play folder; boxes are scripted.
class Game {
 public:
  Game() {
    auto p = std::make_unique<SilentPlayer>();
    player = p.get();
    program::CreateForms(std::move(p));
  }
  ~Game() { program::DestroyForms(); }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  TMainForm& main() const { return *MainForm; }

  // Clicks letter button i (1-based) through the window's click handler.
  void Letter(int i) const { MainForm->InputClick(MainForm->LetterButtons.at(static_cast<size_t>(i - 1)).Button); }
  // Clicks the letter buttons that spell word, taking the first free button
  // for each letter.
  void Spell(const std::string& word) const {
    for (char c : word)
      for (const LetterButtonEntry& e : MainForm->LetterButtons)
        if (e.Button->isEnabled() && MainForm->Task[static_cast<size_t>(e.Number - 1)] == c) {
          MainForm->InputClick(e.Button);
          break;
        }
  }
  void Ok() const { Click(MainForm->findChild<QPushButton*>(QStringLiteral("btnOk"))); }
  void Clear() const { Click(MainForm->findChild<QPushButton*>(QStringLiteral("btnClear"))); }
  void Back() const { Click(MainForm->findChild<QPushButton*>(QStringLiteral("btnRemoveOne"))); }
  // A real mouse click, so failures reach the application's error handler.
  static void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

  QString Label(const char* name) const {
    for (QWidget* w : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(EditForm)})
      if (auto* l = w->findChild<QLabel*>(QLatin1String(name))) return l->text();
    return {};
  }

  platform::ScriptedBoxes boxes;
  SilentPlayer* player = nullptr;
};
