// The program: creates its four windows and runs until the main window closes.
#include "game/Program.h"
#include "game/Unit1.h"
#include "platform/Application.h"

#include <QIcon>

int main(int argc, char** argv) {
  platform::TApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/kalmor/kalmor-64.png")));
  program::InstallFontSubstitutes();
  program::CreateForms();
  MainForm->show();
  const int rc = app.exec();
  program::DestroyForms();
  return rc;
}
