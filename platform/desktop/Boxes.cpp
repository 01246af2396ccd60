#include "platform/desktop/Boxes.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace platform {
namespace {

QtBoxes qtBoxes;
IBoxes* current = nullptr;

// A box belongs to the window it was opened from, so the window manager or
// compositor keeps it over that window and places it there. One shown
// before the game has a window on screen belongs to none: as a dialog
// without a parent, X11 would make it transient for Qt's hidden leader
// window, which window managers reject, so it is a window of its own.
std::unique_ptr<QMessageBox> Box(BoxKind kind, const QString& text) {
  QWidget* parent = BoxParent();
  auto box = CreateMessageBox(kind, text, parent);
  if (!parent)
    box->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
  return box;
}

}  // namespace

IBoxes& Boxes() { return current ? *current : qtBoxes; }
void SetBoxes(IBoxes* boxes) { current = boxes; }

int TitleBarWidth(const QString& caption) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  const QFontMetrics metrics(font);
  // The window menu icon and the minimise, maximise and close buttons are
  // each about as wide as the title bar is high; the caption keeps a margin
  // on either side.
  const int button = metrics.height() + 8;
  return metrics.horizontalAdvance(caption) + 4 * button + 2 * metrics.height();
}

std::unique_ptr<QMessageBox> CreateMessageBox(BoxKind kind, const QString& text, QWidget* parent) {
  // Stock English captions and buttons, as the game's players know them; the texts are Russian.
  std::unique_ptr<QMessageBox> box;
  if (kind == BoxKind::Confirmation) {
    box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton,
                                        parent);
    box->setDefaultButton(box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole));
    box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  } else {
    box = std::make_unique<QMessageBox>(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                        ApplicationTitle(), text, QMessageBox::Ok, parent);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  }
  // A box sizes itself to its text and buttons only, which leaves a short
  // message too narrow for its caption. A row of the box's own grid holds it
  // open; the grid is complete by now, as setting the icon or the text again
  // would rebuild it.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const QMargins margins = grid->contentsMargins();
    const int width = TitleBarWidth(box->windowTitle()) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  // A screen reader reads a box's text when the box becomes the active
  // window. When the window manager hands the focus back to the game's
  // window between two boxes (a question, then the victory), Orca may say
  // only the button that gets the focus; that button carries the text too,
  // so the text is told either way.
  if (QAbstractButton* focused = box->defaultButton() ? box->defaultButton() : box->button(QMessageBox::Ok))
    focused->setAccessibleDescription(text);
  AttachWindow(*box, WindowRole::Box);
  return box;
}

void QtBoxes::Information(const QString& text) { Box(BoxKind::Information, text)->exec(); }

bool QtBoxes::Confirmation(const QString& text) {
  const auto box = Box(BoxKind::Confirmation, text);
  box->exec();
  return box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
}

void QtBoxes::Error(const QString& text) { Box(BoxKind::Error, text)->exec(); }

void QtBoxes::ShowModal(QDialog& dialog) { dialog.exec(); }

}  // namespace platform
