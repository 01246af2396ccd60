// The program: creates its four windows and runs until the main window closes.
#include "game/Program.h"
#include "game/Unit1.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/Boxes.h"
#include "platform/desktop/FirstFrameProbe.h"
#include "platform/instance/SingleInstance.h"
#include "platform/desktop/Windows.h"
#include "storage/GameFiles.h"
#include "storage/ListFile.h"
#include "storage/PlayFolder.h"
#include "core/Errors.h"

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
  // The pictures are compiled into the static forms library, whose resource
  // object the linker would drop as unreferenced: this call references it.
  Q_INIT_RESOURCE(resources);
  platform::TApplication app(argc, argv);
  // Docks and task bars match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kalmor.Kalmor"));
  // The play folder is held from here on: the lock and every file of the
  // game are opened in it, wherever its name goes meanwhile. A folder that
  // cannot be held is reported by the main window's start.
  try {
    storage::HoldPlayFolder();
  } catch (const core::EInOutError&) {
  }
  // A second start in the same play folder shows the running game instead.
  platform::SingleInstance instance(QByteArrayLiteral("."));
  if (!instance.Primary()) {
    // The desktop's activation token lets the running game take the focus.
    const platform::SingleInstance::Answer answer = instance.RaiseRunning(platform::LaunchActivationToken());
    if (answer == platform::SingleInstance::Answer::Raised) return 0;
    // No answer came: say why rather than end without a word. A game of this
    // user that is stopped or hangs is told apart from a lock that something
    // else holds, which the player can look for.
    const QString text = answer == platform::SingleInstance::Answer::Silent
                             ? QStringLiteral("Игра уже запущена в этой папке и не отвечает.")
                             : QStringLiteral("Папка игры занята другой программой или игрой другого пользователя.");
    std::fprintf(stderr, "kalmor: %s\n", text.toLocal8Bit().constData());
    platform::Boxes().Information(text);
    return 1;
  }
  // An end by a signal removes the socket and goes the normal way out.
  instance.EndOnSignals();
  // This start shows a window: the accessibility bridge's session bus is
  // connected meanwhile (a second start, above, connects to nothing).
  app.ConnectSessionBusAhead();
  // The lists the first game reads as it starts are read on a thread of
  // their own while the fonts are set up and the windows made; the first
  // game's loads take them from there. The words are named twice: one read
  // serves the game's pool and the dictionary window's list.
  std::optional<storage::ListReadAhead> readAhead;
  if (storage::PlayFolderHeld())
    readAhead.emplace(std::vector<std::string>{storage::kTasksFile, storage::kWordsFile, storage::kWordsFile});
  program::InstallFontSubstitutes();
  program::CreateForms();
  // Every later game reads its files itself.
  readAhead.reset();
  instance.Listen(MainForm);
  // For the start-up benchmark only.
  platform::FirstFrameProbe probe;
  if (qEnvironmentVariable("KALMOR_EXIT_AFTER_FIRST_FRAME") == QLatin1String("1")) MainForm->installEventFilter(&probe);
  MainForm->show();
  const int rc = instance.EndedBy() != 0 ? 128 + instance.EndedBy() : app.exec();
  program::DestroyForms();
  storage::ReleasePlayFolder();
  return rc;
}
