#include "game/Program.h"

#include "dictionary/Unit2.h"
#include "dictionary/Unit3.h"
#include "game/Unit1.h"
#include "game/Unit4.h"
#include "platform/desktop/Boxes.h"
#include "platform/desktop/Fonts.h"
#include "platform/desktop/Windows.h"

#include <utility>

namespace program {

void InstallFontSubstitutes() {
  platform::InstallFontStandIns({{QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
                                 {QStringLiteral("Courier"), QStringLiteral("Liberation Mono")},
                                 {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                                 {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}});
}

void CreateForms(std::unique_ptr<platform::IMediaPlayer> player) {
  auto* mainWindow = new TMainForm(std::move(player));
  MainForm = mainWindow;
  platform::SetMainWindow(mainWindow);
  // Each dialog belongs to the window that opens it, so desktops keep it
  // over that window and place it there.
  auto* edit = new TEditForm(mainWindow);
  EditForm = edit;
  auto* add = new TAddWordForm(edit);
  AddWordForm = add;
  InpName = new TInpName(mainWindow);

  // The windows' cross-talk, all of it here. "Словарь" opens the dictionary
  // window, and its "Добавить" the add-word dialog, both modally.
  QObject::connect(mainWindow, &TMainForm::DictionaryRequested, edit, [edit] { platform::Boxes().ShowModal(*edit); });
  QObject::connect(edit, &TEditForm::AddWordRequested, add, [add] { platform::Boxes().ShowModal(*add); });
  add->SetDictionary(&edit->Words());
  mainWindow->SetWordsStamp(&edit->WordsStamp());
  mainWindow->SetDictionaryMirror(&edit->Words());
  add->SetWordsStamp(&edit->WordsStamp());
  // A word added in the dialog joins the dictionary window's list and the
  // running game's pool; a word the player adds in play joins the list only,
  // so the computer never names it in that game.
  QObject::connect(add, &TAddWordForm::WordAdded, edit, &TEditForm::AddWord);
  QObject::connect(add, &TAddWordForm::WordAdded, mainWindow, &TMainForm::AddPoolWord);
  QObject::connect(mainWindow, &TMainForm::WordAdded, edit, &TEditForm::AddWord);
  // After the dictionary has changed, a new game reads it anew, and the
  // window's list, which holds the same words, takes that copy and lets its
  // older one go: the words stay in memory once.
  QObject::connect(mainWindow, &TMainForm::DictionaryLoaded, edit,
                   [edit, mainWindow] { edit->ShareWords(mainWindow->Pool()); });
}

void DestroyForms() {
  delete std::exchange(InpName, nullptr);
  delete std::exchange(AddWordForm, nullptr);
  delete std::exchange(EditForm, nullptr);
  delete std::exchange(MainForm, nullptr);
  platform::SetMainWindow(nullptr);
}

}  // namespace program
