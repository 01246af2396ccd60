#pragma once
// Test entry for widget tests: the game's own application object, so a
// handler's failure reaches the error box as it does in the program.
#include "game/Program.h"
#include "platform/desktop/Application.h"

#include <QTest>

#define KALMOR_TEST_MAIN(TestClass)                 \
  int main(int argc, char** argv) {                 \
    platform::TApplication app(argc, argv);         \
    program::InstallFontSubstitutes();              \
    TestClass test;                                 \
    return QTest::qExec(&test, argc, argv);         \
  }
