#pragma once
// The record dialog: asks the new record holder for a name.
#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TInpName;
}

class TInpName : public QDialog {
  Q_OBJECT

 public:
  // The dialog's form is built the first time it is shown or its controls
  // are asked for (ui()), as a record is beaten: not while the program
  // starts.
  explicit TInpName(QWidget* parent = nullptr);
  ~TInpName() override;

  Ui::TInpName* ui();

  void setVisible(bool visible) override;

  // The score that beat the record, while the dialog asks for its holder's
  // name; "Ok" writes both.
  std::optional<int> RecordScore;

 public slots:
  void btnRecOkClick();
  // Only "Ok" closes the dialog: Escape and the window manager's close do not.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Builds the form and attaches what the dialog carries, once.
  void SetUp();

  std::unique_ptr<Ui::TInpName> ui_;
  bool closing_ = false;
};

extern TInpName* InpName;
