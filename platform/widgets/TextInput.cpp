#include "platform/widgets/TextInput.h"

#include "platform/widgets/Text.h"

namespace platform {

Cp1251Validator::Cp1251Validator(bool upperCase, QObject* parent) : QValidator(parent), upperCase_(upperCase) {}

QValidator::State Cp1251Validator::validate(QString& input, int&) const {
  if (upperCase_) {
    for (qsizetype i = 0; i < input.size(); ++i) {
      // Upper-case one character at a time, keeping it when its capital has
      // no single Windows-1251 byte (the length must not change).
      const QString upper = QString(input[i]).toUpper();
      if (upper.size() == 1 && upper != input[i] && Encodable(upper)) input[i] = upper[0];
    }
  }
  return Encodable(input) ? Acceptable : Invalid;
}

}  // namespace platform
