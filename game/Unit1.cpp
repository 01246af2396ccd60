#include "game/Unit1.h"

#include "game/Unit4.h"
#include "music/Music.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/Boxes.h"
#include "platform/widgets/Announcer.h"
#include "platform/widgets/Text.h"
#include "platform/widgets/WordListModel.h"
#include "platform/desktop/Windows.h"
#include "storage/GameFiles.h"
#include "storage/ListFile.h"
#include "storage/PlayFolder.h"
#include "ui_Unit1.h"

#include <unistd.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <exception>

TMainForm* MainForm = nullptr;
std::function<uint32_t()> TMainForm::SeedSource = rules::ClockSeed;

namespace {

using storage::kHiScoreKey;
using storage::kNameKey;
using storage::kScoreSection;
using storage::kTasksFile;
using storage::kWordsFile;
// With no stored record a new player sees 99 to aim at, yet a win above 3 sets one.
constexpr int kShownRecordDefault = 99;
constexpr int kComparedRecordDefault = TMainForm::kComparedRecordDefault;
constexpr int kMusicInterval = 5000;

constexpr int kLetterLeft = 17;
constexpr int kLetterStep = 32;
constexpr int kLetterTop = 359;
constexpr int kLetterSize = 30;

std::string DefaultName() { return platform::FromTyped(QStringLiteral("Аноним")); }

// A caption shows '&' as a mnemonic unless it is doubled.
QString ButtonCaption(char letter) { return platform::ToDisplay(letter).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// What a screen reader sees of the main window: its controls without the
// pool, a list kept hidden that holds every dictionary word, and with the
// announcer that tells the player what the screen shows without the focus.
// Where the window has a title bar of its own, its controls sit in the bar's
// content container, which is then presented the same way.
class MainFormAccessible : public QAccessibleWidget {
 public:
  explicit MainFormAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QObject*> children = Children();
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(children[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object()) return -1;
    const std::vector<QObject*> children = Children();
    const auto it = std::find(children.begin(), children.end(), child->object());
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
  }

 private:
  std::vector<QObject*> Children() const {
    std::vector<QObject*> children;
    const QObject* pool = widget()->findChild<QObject*>(QStringLiteral("WordBox"), Qt::FindDirectChildrenOnly);
    for (QObject* o : widget()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if ((w && !w->isWindow() && o != pool) || qobject_cast<platform::Announcer*>(o)) children.push_back(o);
    }
    return children;
  }
};

QAccessibleInterface* MainFormAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(TMainForm::staticMetaObject.className())) {
    if (auto* form = qobject_cast<TMainForm*>(object)) return new MainFormAccessible(form);
  } else if (className == QLatin1String("QWidget") && object && object->isWidgetType()) {
    auto* form = qobject_cast<TMainForm*>(object->parent());
    auto* widget = static_cast<QWidget*>(object);
    if (form && widget != form && &platform::WindowContent(*form) == widget) return new MainFormAccessible(widget);
  }
  return nullptr;
}

QString Signed(int points) { return (points >= 0 ? QStringLiteral("+") : QString()) + QString::number(points); }

}  // namespace

TMainForm::TMainForm(std::unique_ptr<platform::IMediaPlayer> player, QWidget* parent)
    : QWidget(parent), MidiPlayer(std::move(player)), ui_(std::make_unique<Ui::TMainForm>()) {
  static const bool accessible = (QAccessible::installFactory(MainFormAccessibleFactory), true);
  Q_UNUSED(accessible);
  ui_->setupUi(this);
  announcer_ = new platform::Announcer(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(794, 413);

  poolModel_ = new platform::WordListModel(this);
  ui_->WordBox->setModel(poolModel_);
  enteredModel_ = new platform::WordListModel(this);
  ui_->EnteredWords->setModel(enteredModel_);

  MusicTimer = new QTimer(this);
  MusicTimer->setObjectName(QStringLiteral("MusicTimer"));
  MusicTimer->setInterval(kMusicInterval);
  connect(MusicTimer, &QTimer::timeout, this, &TMainForm::MusicTimerTimer);

  platform::AttachWindow(*this, platform::WindowRole::Main);
  // The creation handler runs as part of creating the window; what it lets
  // out is shown like any handler's failure.
  platform::RunHandler([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  if (holdsPlayFolder_) storage::ReleasePlayFolder();
}

void TMainForm::FormCreate() {
  // The folder's name stays bytes: it need not be valid text.
  HomeDir.clear();
  for (std::string buffer(4096, '\0');; buffer.resize(buffer.size() * 2)) {
    if (::getcwd(buffer.data(), buffer.size())) {
      HomeDir = buffer.c_str();
      break;
    }
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) break;
  }
  // Every file of the game is opened in the folder held here (unless the
  // program held it before the window, for its lock), so the record lands
  // where the lists are even once the folder has been renamed or swapped.
  if (!storage::PlayFolderHeld()) {
    storage::HoldPlayFolder();
    holdsPlayFolder_ = true;
  }
  ui_->lblScore->setText(QStringLiteral("Очки: 0"));
  ScoreFile = std::make_unique<storage::TIniFile>(storage::kScoresFile);

  // Setting up the synthesiser takes a while, so the first piece starts as
  // soon as the window has painted itself (paintEvent), not before.
  if (!MidiPlayer) MidiPlayer = platform::CreateMidiPlayer();
  musicPending_ = true;

  for (QPushButton* b : {ui_->btnClear, ui_->btnRemoveOne, ui_->btnOk})
    connect(b, &QPushButton::clicked, this, qOverload<>(&TMainForm::InputClick));

  NewGame();
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (musicPending_) {
    musicPending_ = false;
    QTimer::singleShot(0, this, &TMainForm::StartMusic);
  }
}

void TMainForm::StartMusic() {
  // Without music the game is still playable: the failure is reported once,
  // and each timer step tries again quietly. The timer runs before the first
  // piece opens, so it already retries while that failure's box is open.
  MusicTimer->start();
  platform::RunHandler([this] { music::StartMusic(*MidiPlayer, MusicNumber); });
}

bool TMainForm::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate && taskPending_) {
    // A game that started while the window was not active (the first one,
    // before the window was shown; one after a victory, while its boxes
    // were open) has its task told once the player is back in the window,
    // after what the activation itself makes a screen reader say.
    taskPending_ = false;
    QTimer::singleShot(0, this, &TMainForm::AnnounceTask);
  }
  return handled;
}

void TMainForm::AnnounceTask() { announcer_->Announce(ui_->TaskLabel->text()); }

void TMainForm::AnnounceInput() {
  announcer_->Announce(Input.empty() ? QStringLiteral("Введённое слово пусто")
                                     : QStringLiteral("Введённое слово: ") + platform::ToDisplay(Input));
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  MusicTimer->stop();
  FreeLetterButtons();
  ScoreFile.reset();
}

void TMainForm::btnNewGameClick() {
  platform::RunHandler([this] {
    FreeLetterButtons();
    NewGame();
  });
}

void TMainForm::btnWordsManagerClick() { emit DictionaryRequested(); }

void TMainForm::Button1Click() { close(); }

void TMainForm::MusicTimerTimer() {
  // A failure's box is shown once this handler has returned: the timer does
  // not fire again while its handler runs, and the music must go on trying
  // while the box is open.
  std::exception_ptr failure;
  try {
    if (MidiPlayer) music::MusicTimerStep(*MidiPlayer, MusicNumber);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (failure)
    QTimer::singleShot(0, this, [failure] { platform::RunHandler([failure] { std::rethrow_exception(failure); }); });
}

void TMainForm::ShowCount(QLabel* label, const QString& caption, long long number) {
  label->setText(caption + QString::number(number));
  label->adjustSize();
}

// ---- New game -------------------------------------------------------------

void TMainForm::NewGame() {
  ShowCount(ui_->lblRecord, QStringLiteral("Рекорд: "), ScoreFile->ReadInteger(kScoreSection, kHiScoreKey, kShownRecordDefault));
  ui_->lblRecordsman->setText(QStringLiteral("Рекордсмен: ") +
                              platform::ToDisplay(ScoreFile->ReadString(kScoreSection, kNameKey, DefaultName())));
  ui_->lblRecordsman->adjustSize();
  Score = 0;
  ShowCount(ui_->lblScore, QStringLiteral("Очки: "), 0);
  ShowCount(ui_->lblInpWords, QStringLiteral("Введено слов: "), 0);
  SetInput({});

  Entered().Clear();
  Pool().Clear();
  WordCount = 0;
  EnteredCount = 0;

  ChooseTask();
  LetterCount = static_cast<int>(Task.size());
  UsedButtons.fill(0);
  taskLetters_ = rules::TaskLetters(Task);
  CreateLetterButtons();
  ShowLetters();
  LoadDictionary();
  ui_->TaskLabel->setText(QStringLiteral("Задание: ") + platform::ToDisplay(Task));
  ui_->TaskLabel->adjustSize();
  taskPending_ = !isActiveWindow();
  if (!taskPending_) AnnounceTask();
}

void TMainForm::ChooseTask() {
  rules::WordList tasks;
  TaskCount = storage::LoadList(kTasksFile, tasks);
  // The tasks were just read in full; the drawn line is taken from them.
  const int n = rules::ChooseTaskIndex(TaskCount, SeedSource());
  Task = rules::PlayableTask(TaskCount > 0 ? std::string(tasks[static_cast<size_t>(n)]) : std::string());
  ShowCount(ui_->lblTasks, QStringLiteral("Количество заданий: "), TaskCount);
}

void TMainForm::CreateLetterButtons() {
  LetterButtons.reserve(static_cast<size_t>(LetterCount));
  QFont font(QStringLiteral("Courier"), 16);
  for (int i = 1; i <= LetterCount; ++i) {
    // Made after the window was set up: they go where its controls are.
    auto* b = new QPushButton(&platform::WindowContent(*this));
    b->setObjectName(QStringLiteral("Letter%1").arg(i));
    b->setGeometry(kLetterLeft + kLetterStep * (i - 1), kLetterTop, kLetterSize, kLetterSize);
    b->setFont(font);
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &QPushButton::clicked, this, qOverload<>(&TMainForm::InputClick));
    LetterButtons.push_back({b, i});
    b->show();
  }
}

void TMainForm::ShowLetters() {
  for (const LetterButtonEntry& e : LetterButtons) {
    e.Button->setText(ButtonCaption(Task[static_cast<size_t>(e.Number - 1)]));
    e.Button->setAccessibleName(platform::ToDisplay(Task[static_cast<size_t>(e.Number - 1)]));
  }
}

void TMainForm::LoadDictionary() {
  {
    // Entries read before a failure stay in the pool, and the count follows them.
    const auto sync = qScopeGuard([this] { WordCount = static_cast<int>(Pool().size()); });
    storage::LoadList(kWordsFile, Pool(), nullptr, dictionaryMirror_);
  }
  emit DictionaryLoaded();
  ShowCount(ui_->lblWords, QStringLiteral("Количество слов: "), WordCount);
}

void TMainForm::FreeLetterButtons() {
  // Destroys exactly the buttons that exist, so a game that stopped before
  // creating its buttons is never freed twice.
  for (const LetterButtonEntry& e : LetterButtons) delete e.Button;
  LetterButtons.clear();
  LetterButtons.shrink_to_fit();
  LetterCount = 0;
}

// ---- Word entry -----------------------------------------------------------

void TMainForm::SetInput(std::string input) {
  Input = std::move(input);
  ui_->InpWord->setText(platform::ToDisplay(Input));
  ui_->InpWord->adjustSize();
}

rules::WordList& TMainForm::Pool() { return poolModel_->Words(); }
const rules::WordList& TMainForm::Pool() const { return poolModel_->Words(); }
rules::WordList& TMainForm::Entered() { return enteredModel_->Words(); }
const rules::WordList& TMainForm::Entered() const { return enteredModel_->Words(); }

void TMainForm::AddEntered(std::string_view word) {
  Entered().Append(word);
  ++EnteredCount;
  ui_->EnteredWords->scrollToBottom();
}

void TMainForm::InputClick() {
  QObject* control = sender();
  platform::RunHandler([this, control] { InputClick(control); });
}

void TMainForm::InputClick(QObject* control) {
  for (const LetterButtonEntry& e : LetterButtons) {
    if (e.Button != control) continue;
    // Each button gives one letter per word; the input cannot outgrow the task.
    if (!e.Button->isEnabled() || Input.size() >= static_cast<size_t>(LetterCount)) return;
    SetInput(Input + Task[static_cast<size_t>(e.Number - 1)]);
    // The disabled button hands the focus on; the word is told after what
    // the newly focused button says.
    e.Button->setEnabled(false);
    UsedButtons[Input.size()] = e.Number;
    AnnounceInput();
    return;
  }

  if (control == ui_->btnClear) {
    EnableLetters();
    SetInput({});
    AnnounceInput();
  } else if (control == ui_->btnRemoveOne) {
    if (Input.empty()) {
      AnnounceInput();
      return;
    }
    const size_t k = Input.size();
    SetInput(Input.substr(0, k - 1));
    const int number = UsedButtons[k];
    if (number >= 1 && number <= static_cast<int>(LetterButtons.size()))
      LetterButtons[static_cast<size_t>(number - 1)].Button->setEnabled(true);
    UsedButtons[k] = 0;
    AnnounceInput();
  } else if (control == ui_->btnOk) {
    const std::vector<size_t> taken = rules::TakeFromPool(Pool(), Input);
    if (!IsNewWord()) {
      platform::Boxes().Information(QStringLiteral("Это слово было!"));
      return;
    }
    if (!taken.empty()) {
      AcceptInput(rules::kDictionaryWordPoints);
    } else if (!Input.empty()) {
      if (!platform::Boxes().Confirmation(QStringLiteral("Добавить это слово? "))) return;
      // The file first: when the word cannot be stored, nothing else changes.
      AppendWord(Input);
      AcceptInput(rules::kNewWordPoints);
    }
  }
}

void TMainForm::AcceptInput(int points) {
  Score += points;
  ShowCount(ui_->lblScore, QStringLiteral("Очки: "), Score);
  AddEntered(Input);
  SetInput({});
  EnableLetters();
  turnPoints_ = points;
  EndOfTurn();
}

void TMainForm::EnableLetters() {
  for (const LetterButtonEntry& e : LetterButtons) e.Button->setEnabled(true);
}

bool TMainForm::IsNewWord() const { return rules::IsNewWord(Entered(), Input); }

void TMainForm::AppendWord(const std::string& word) {
  storage::AppendLine(kWordsFile, word, wordsStamp_);
  emit WordAdded(word);
}

void TMainForm::AddPoolWord(const std::string& word) {
  Pool().Append(word);
  ++WordCount;
}

// ---- The computer's reply -------------------------------------------------

void TMainForm::EndOfTurn() {
  const std::string w = ComputerMove();
  // The turn's outcome in one message. A victory's box tells it instead: a
  // message sent as the box opens would compete with what the box says.
  if (!w.empty())
    announcer_->Announce(QStringLiteral("Очки: %1, всего %2. Слово компьютера: %3.")
                             .arg(Signed(turnPoints_))
                             .arg(Score)
                             .arg(platform::ToDisplay(w)));
  if (w.empty()) {
    platform::Boxes().Information(QStringLiteral("Вы победили!!!"));
    const int record = ScoreFile->ReadInteger(kScoreSection, kHiScoreKey, kComparedRecordDefault);
    if (record < Score) {
      // The record and its holder's name are written together by the
      // dialog's "Ok", so the store never pairs a score with another's name.
      if (InpName) {
        InpName->RecordScore = Score;
        platform::Boxes().ShowModal(*InpName);
        InpName->RecordScore.reset();
      } else {
        ScoreFile->WriteIfGreater(kScoreSection, kHiScoreKey, Score, kComparedRecordDefault);
      }
    }
    FreeLetterButtons();
    NewGame();
  }
  ShowCount(ui_->lblInpWords, QStringLiteral("Введено слов: "), EnteredCount);
}

std::string TMainForm::ComputerMove() {
  // The reply scans the whole pool when nothing fits; a mask per word lets it
  // pass over most entries without reading their letters. The masks are made
  // at the first reply, not while the first dictionary loads, so that they
  // never delay the first frame (about 0.1 s at 10,000,000 words); the pool
  // keeps them from then on, through the next games' loads too.
  Pool().KeepByteMasks();
  const size_t j = rules::FindComputerWord(Pool(), taskLetters_);
  if (j == rules::npos) return {};
  std::string word(Pool()[j]);
  AddEntered(word);
  Pool().Blank(j);
  return word;
}
