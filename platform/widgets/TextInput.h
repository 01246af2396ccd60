#pragma once
// A validator for text fields whose text becomes game data: it lets through
// only characters that Windows-1251 can hold and, when asked, turns every
// typed letter to upper case.
#include <QValidator>

namespace platform {

class Cp1251Validator : public QValidator {
  Q_OBJECT
 public:
  explicit Cp1251Validator(bool upperCase, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;

 private:
  bool upperCase_;
};

}  // namespace platform
