#include "game/Program.h"

#include "dictionary/Unit2.h"
#include "dictionary/Unit3.h"
#include "game/Unit1.h"
#include "game/Unit4.h"
#include "platform/Fonts.h"

namespace program {

void InstallFontSubstitutes() {
  platform::InstallFontStandIns({{QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
                                 {QStringLiteral("Courier"), QStringLiteral("Liberation Mono")},
                                 {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                                 {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}});
}

void CreateForms(std::unique_ptr<platform::IMediaPlayer> player) {
  new TMainForm(std::move(player));
  new TEditForm();
  new TAddWordForm();
  new TInpName();
}

void DestroyForms() {
  delete InpName;
  delete AddWordForm;
  delete EditForm;
  delete MainForm;
}

}  // namespace program
