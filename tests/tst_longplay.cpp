// Thousands of random clicks across all windows on a fixed seed, checked
// after every step against a plain model of the game kept by the test: the
// score, the entered list, the pool, and words.txt against the dictionary
// window's list.
#include "GameFixture.h"
#include "TestMain.h"
#include "storage/ListFile.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"
#include "ui_Unit3.h"
#include "ui_Unit4.h"

#include <QLineEdit>

#include <algorithm>
#include <map>
#include <random>

using platform::BoxKind;

namespace {

// The model's own composability rule, written independently of the game's.
bool Composable(const std::string& word, const std::string& task) {
  if (word.empty()) return false;
  std::map<char, int> left;
  for (char c : task) ++left[c];
  for (char c : word)
    if (--left[c] < 0) return false;
  return true;
}

template <class List>
bool Contains(const List& list, std::string_view w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// The model keeps plain strings, apart from the game's own list type.
std::vector<std::string> Strings(const storage::WordList& list) { return {list.begin(), list.end()}; }

class Model {
 public:
  void NewGame(const std::string& task) {
    task_ = task;
    storage::WordList file;
    storage::LoadList("words.txt", file);
    pool = Strings(file);
    entered.clear();
    score = 0;
  }

  std::string task_;
  std::vector<std::string> pool;
  std::vector<std::string> entered;
  int score = 0;
};

}  // namespace

class TestLongPlay : public QObject {
  Q_OBJECT

 private slots:
  void randomPlayKeepsEveryInvariant();
};

void TestLongPlay::randomPlayKeepsEveryInvariant() {
  const uint32_t seed = 20261222;
  const int steps = qEnvironmentVariableIntValue("KALMOR_LONGPLAY_STEPS") > 0
                        ? qEnvironmentVariableIntValue("KALMOR_LONGPLAY_STEPS")
                        : 10000;
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

  TMainForm::SeedSource = [&rng] { return static_cast<uint32_t>(rng()); };
  const std::vector<std::string> tasks = {W("КАРТОН"), W("ПРОГУЛКА"), W("ТЕЛЕВИЗОР"), W("КОЛОКОЛ"), W("ЭХЩ")};
  // A dictionary of short words from the tasks' letters, with a duplicate and
  // an empty line, so that words are accepted, repeated and answered.
  std::vector<std::string> words;
  // The last task forms none of them: there the first added word wins.
  for (size_t t = 0; t + 1 < tasks.size(); ++t)
    for (int i = 0; i < 40; ++i) {
      std::string w;
      const size_t len = 2 + pick(4);
      for (size_t k = 0; k < len; ++k) w += tasks[t][pick(tasks[t].size())];
      words.push_back(w);
    }
  words.push_back(words[3]);
  words.push_back("");

  PlayFolder f;
  std::string taskBytes, wordBytes;
  for (const std::string& t : tasks) taskBytes += t + "\r\n";
  for (const std::string& w : words) wordBytes += w + "\r\n";
  f.Write("tasks.txt", taskBytes);
  f.Write("words.txt", wordBytes);

  Game g;
  TMainForm& m = g.main();
  m.show();
  Model model;
  model.NewGame(m.Task);
  int victories = 0, accepted = 0, added = 0, deleted = 0, refused = 0;

  // What the player does when the computer has no word left.
  auto armRecordDialog = [&] {
    const QString name = QStringLiteral("Игрок %1").arg(rng() % 1000);
    g.boxes.SetNextModal([name](QDialog& d) {
      auto* field = d.findChild<QLineEdit*>(QStringLiteral("RecordName"));
      field->clear();
      Type(field, name);
      Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
    });
  };

  // The model's side of an accepted player word: the computer's reply, or a
  // victory and the next game.
  auto computerTurn = [&] {
    for (std::string& w : model.pool)
      if (Composable(w, model.task_)) {
        model.entered.push_back(w);
        w.clear();
        return;
      }
    ++victories;
    QVERIFY(g.boxes.Texts(BoxKind::Information).contains(QStringLiteral("Вы победили!!!")));
    model.NewGame(m.Task);
  };

  for (int step = 0; step < steps; ++step) {
    g.boxes.Clear();
    g.boxes.answers.clear();
    g.boxes.modals.clear();
    const int action = static_cast<int>(rng() % 100);
    if (action < 45) {
      // Letters: sometimes a word of the pool, sometimes a word already named,
      // otherwise random buttons.
      std::string target;
      if (chance(40)) {
        std::vector<std::string> candidates;
        for (const std::string& w : model.pool)
          if (Composable(w, model.task_)) candidates.push_back(w);
        if (!candidates.empty()) target = candidates[pick(candidates.size())];
      } else if (chance(20) && !model.entered.empty()) {
        target = model.entered[pick(model.entered.size())];
      }
      if (!target.empty()) {
        g.Clear();
        g.Spell(target);
      } else if (!m.LetterButtons.empty()) {
        for (int k = 1 + static_cast<int>(pick(3)); k > 0; --k) g.Letter(1 + static_cast<int>(pick(m.LetterButtons.size())));
      }
    } else if (action < 50) {
      g.Back();
    } else if (action < 53) {
      g.Clear();
    } else if (action < 80) {
      const std::string in = m.Input;
      const bool yes = chance(50);
      g.boxes.SetNextAnswer(yes);
      armRecordDialog();
      const bool inPool = !in.empty() && Contains(model.pool, in);
      if (!in.empty())
        for (std::string& w : model.pool)
          if (w == in) w.clear();
      const size_t dictionaryBefore = EditForm->Words().size();
      g.Ok();
      if (in.empty()) {
        QVERIFY(g.boxes.shown.empty());
      } else if (Contains(model.entered, in)) {
        ++refused;
        QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Это слово было!")});
        QCOMPARE(m.Input, in);
      } else if (inPool) {
        ++accepted;
        model.score += 3;
        model.entered.push_back(in);
        computerTurn();
      } else {
        QCOMPARE(g.boxes.Texts(BoxKind::Confirmation), QStringList{QStringLiteral("Добавить это слово? ")});
        if (yes) {
          ++added;
          model.score += 5;
          model.entered.push_back(in);
          QCOMPARE(EditForm->Words().size(), dictionaryBefore + 1);
          QCOMPARE(EditForm->Words().back(), in);
          computerTurn();
        } else {
          QCOMPARE(m.Input, in);
        }
      }
    } else if (action < 84) {
      Game::Click(m.ui()->btnNewGame);
      model.NewGame(m.Task);
    } else if (action < 93) {
      // The dictionary window: select a word (or nothing) and delete it.
      const bool yes = chance(50);
      g.boxes.SetNextModal([&, yes](QDialog&) {
        auto* editor = EditForm->ui()->Editor;
        if (!EditForm->Words().empty() && chance(90))
          editor->setCurrentIndex(editor->model()->index(static_cast<int>(pick(EditForm->Words().size())), 0));
        else
          editor->clearSelection();
        const int row = EditForm->SelectedRow();
        const size_t before = EditForm->Words().size();
        g.boxes.SetNextAnswer(yes);
        EditForm->EditorClick();
        Game::Click(EditForm->ui()->btnRemoveWord);
        if (row >= 0 && yes) ++deleted;
        QCOMPARE(EditForm->Words().size(), row >= 0 && yes ? before - 1 : before);
        Game::Click(EditForm->ui()->btnAddWordClose);
      });
      Game::Click(m.ui()->btnWordsManager);
    } else {
      // The add-word dialog: a word from the task's letters, a known word, a
      // word with a space, or nothing.
      std::string typed;
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0 && !EditForm->Words().empty()) typed = EditForm->Words()[pick(EditForm->Words().size())];
      else if (kind == 1) typed = W("А Б");
      else if (kind == 2 && !m.Task.empty())
        for (size_t k = 2 + pick(4); k > 0; --k) typed += m.Task[pick(m.Task.size())];
      const bool fresh = !typed.empty() && typed.find(' ') == std::string::npos && !Contains(EditForm->Words(), typed);
      // "Словарь", then "Добавить" in it: the second modal window is the dialog.
      g.boxes.SetNextModal([](QDialog&) {
        Game::Click(EditForm->ui()->Button1);
        Game::Click(EditForm->ui()->btnAddWordClose);
      });
      g.boxes.SetNextModal([&, typed](QDialog&) {
        Type(AddWordForm->ui()->AddWord, platform::ToDisplay(typed));
        QTest::keyClick(AddWordForm->ui()->AddWord, Qt::Key_Return);
        if (AddWordForm->isVisible()) Game::Click(AddWordForm->ui()->btnClose);
      });
      Game::Click(m.ui()->btnWordsManager);
      if (fresh) {
        model.pool.push_back(typed);
        QCOMPARE(EditForm->Words().back(), typed);
      }
    }

    // The invariants, after every step.
    QVERIFY2(g.boxes.Texts(BoxKind::Error).isEmpty(), qPrintable(g.boxes.Texts(BoxKind::Error).join('|')));
    QCOMPARE(m.Score, model.score);
    QCOMPARE(Strings(m.Entered()), model.entered);
    QCOMPARE(m.EnteredCount, static_cast<int>(model.entered.size()));
    QCOMPARE(Strings(m.Pool()), model.pool);
    QCOMPARE(m.WordCount, static_cast<int>(model.pool.size()));
    storage::WordList file;
    storage::LoadList("words.txt", file);
    QCOMPARE(file, EditForm->Words());
    QCOMPARE(EditForm->WordCount, static_cast<int>(file.size()));
    if (QTest::currentTestFailed()) {
      qWarning("seed %u, failed at step %d", seed, step);
      return;
    }
  }
  TMainForm::SeedSource = rules::ClockSeed;
  qInfo("%d steps: %d words accepted, %d added, %d refused as repeated, %d deleted, %d victories", steps, accepted,
        added, refused, deleted, victories);
  QVERIFY(accepted > 50 && added > 50 && refused > 10 && deleted > 10 && victories > 5);
}

KALMOR_TEST_MAIN(TestLongPlay)
#include "tst_longplay.moc"
