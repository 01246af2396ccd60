// The windows as a desktop sees them: which dialogs the window manager may
// minimise, maximise or close, which window each dialog and box belongs to,
// where the windows sit with their frames, how wide the message boxes are,
// how the word lists move, and the pictures at each screen density. Runs
// offscreen, again on an X display with a window manager (windows_x11.sh),
// where the frame and the hints are real, and in part on a Wayland
// compositor (windows_wayland.sh on weston, windows_mutter.sh on GNOME's
// mutter), read back from the client's protocol.
#include "GameFixture.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/Boxes.h"
#include "platform/desktop/Picture.h"
#include "platform/desktop/TitleBar.h"
#include "platform/desktop/Wayland.h"
#include "platform/desktop/Windows.h"
#include "platform/desktop/X11.h"
#include "platform/widgets/WordListView.h"
#include "tests/support/CompositorRequests.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cmath>

using platform::BoxKind;
using platform::DialogClose;
using platform::x11::MotifHints;

Q_DECLARE_METATYPE(BoxKind)
Q_DECLARE_METATYPE(DialogClose)

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
bool OnWayland() { return platform::wayland::Active(); }

// Qt 6.4's Wayland client can abort (wl_proxy_unref) when a window is hidden
// in the very moment the compositor's answer to its last frame is delivered
// on Qt's event thread. A test that hides windows right after they drew
// would hit that now and then; it lets those answers arrive first.
constexpr int kFrameAnswerMs = 100;
void LetFramesArrive() {
  if (OnWayland()) QTest::qWait(kFrameAnswerMs);
}

// The client's side of the Wayland protocol as WAYLAND_DEBUG prints it, in
// the file that windows_wayland.sh or windows_mutter.sh names; read from a
// mark on.
class ProtocolLog {
 public:
  ProtocolLog() : path_(qEnvironmentVariable("KALMOR_WAYLAND_LOG")) { Mark(); }
  void Mark() { from_ = QFileInfo(path_).size(); }
  // The log from the start, with what the compositor offered.
  static QByteArray Whole() {
    ProtocolLog log;
    log.from_ = 0;
    return log.Since();
  }
  QByteArray Since() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from_)) return {};
    return f.readAll();
  }

 private:
  QString path_;
  qint64 from_ = 0;
};

QByteArray SetParentLine(QWidget& child, QWidget& parent) {
  return QStringLiteral("xdg_toplevel@%1.set_parent(xdg_toplevel@%2)")
      .arg(platform::wayland::ToplevelId(*child.windowHandle()))
      .arg(platform::wayland::ToplevelId(*parent.windowHandle()))
      .toLatin1();
}

// What is wrong with how a modal window told the compositor it is modal;
// empty when nothing. Where the compositor offers GNOME's shell extension,
// the window's own surface gets a gtk_surface1 that is marked modal before
// the surface's first frame; elsewhere none is asked for.
QString ModalFault(QWidget& window, const ProtocolLog& log) {
  const QByteArray sent = log.Since();
  const bool offered = ProtocolLog::Whole().contains("\"gtk_shell1\"");
  if (!offered)
    return sent.contains("get_gtk_surface") ? QStringLiteral("a gtk_surface1 where none is offered") : QString();
  const uint32_t surface = platform::wayland::SurfaceId(*window.windowHandle());
  const QRegularExpression made(
      QStringLiteral("gtk_shell1@\\d+\\.get_gtk_surface\\(new id gtk_surface1@(\\d+), wl_surface@%1\\)").arg(surface));
  const QRegularExpressionMatch match = made.match(QString::fromLatin1(sent));
  if (!match.hasMatch()) return QStringLiteral("no gtk_surface1 for wl_surface@%1").arg(surface);
  const int marked = sent.indexOf(QStringLiteral("gtk_surface1@%1.set_modal()").arg(match.captured(1)).toLatin1());
  const int drawn = sent.indexOf(QStringLiteral("wl_surface@%1.attach(wl_buffer").arg(surface).toLatin1());
  if (marked < 0) return QStringLiteral("gtk_surface1@%1 not marked modal").arg(match.captured(1));
  if (drawn >= 0 && drawn < marked) return QStringLiteral("marked modal only after its first frame");
  return {};
}

// What is wrong with child's parent, as the desktop sees it; empty when it
// is parent: Qt's transient parent, and on X11 WM_TRANSIENT_FOR (never the
// client leader), on Wayland xdg_toplevel.set_parent. A null parent: none.
QString ParentFault(QWidget& child, QWidget* expected, const ProtocolLog& log) {
  if (!child.windowHandle()) return QStringLiteral("no native window");
  if (!expected) {
    if (child.windowHandle()->transientParent()) return QStringLiteral("a transient parent");
    if (OnX11() && platform::x11::TransientFor(child) != 0)
      return QStringLiteral("WM_TRANSIENT_FOR is 0x%1").arg(platform::x11::TransientFor(child), 0, 16);
    if (OnWayland() && log.Since().contains(
                           QStringLiteral("xdg_toplevel@%1.set_parent").arg(platform::wayland::ToplevelId(*child.windowHandle())).toLatin1()))
      return QStringLiteral("set_parent was sent");
    if (OnWayland()) return ModalFault(child, log);
    return {};
  }
  QWidget& parent = *expected;
  if (!parent.windowHandle()) return QStringLiteral("no native window");
  if (child.windowHandle()->transientParent() != parent.windowHandle()) return QStringLiteral("Qt's transient parent");
  if (OnX11() && platform::x11::TransientFor(child) != uint32_t(parent.internalWinId()))
    return QStringLiteral("WM_TRANSIENT_FOR is 0x%1, the parent 0x%2")
        .arg(platform::x11::TransientFor(child), 0, 16)
        .arg(parent.internalWinId(), 0, 16);
  if (OnWayland() && !log.Since().contains(SetParentLine(child, parent)))
    return QStringLiteral("no %1").arg(QString::fromLatin1(SetParentLine(child, parent)));
  if (OnWayland()) return ModalFault(child, log);
  return {};
}

// Runs open, which shows a box and waits in its loop; once the box is on
// screen, notes what is wrong with its parent and closes it, on Wayland once
// its first frame has been answered.
QString BoxParentFault(const std::function<void()>& open, QWidget* parent, const ProtocolLog& log) {
  QString fault = QStringLiteral("no box was shown");
  QTimer poll;
  poll.setInterval(20);
  QElapsedTimer exposed;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
    if (!exposed.isValid()) {
      exposed.start();
      fault = ParentFault(*box, parent, log);
    }
    if (OnWayland() && exposed.elapsed() < kFrameAnswerMs) return;
    poll.stop();
    box->done(0);
  });
  poll.start();
  open();
  return fault;
}

// Waits until the window manager has framed a shown window; false when there
// is none (offscreen, or a display without a window manager).
bool WaitForFrame(QWidget& w) {
  if (!OnX11()) return false;
  return QTest::qWaitFor([&] { return w.frameGeometry() != w.geometry(); }, 3000);
}

// The dialog named, its form built: the add-word and record dialogs build
// theirs only when first shown or asked for their controls.
QWidget* Dialog(const QString& name) {
  if (name == QLatin1String("EditForm")) return EditForm;
  if (name == QLatin1String("AddWordForm")) {
    AddWordForm->ui();
    return AddWordForm;
  }
  InpName->ui();
  return InpName;
}

}  // namespace

class TestWindows : public QObject {
  Q_OBJECT

 private slots:
  void removeIsEnabledOnlyByTheUser_data();
  void removeIsEnabledOnlyByTheUser();

  void homeAndEndGoToFirstAndLastWord_data();
  void homeAndEndGoToFirstAndLastWord();
  void homeAndEndInAnEmptyListDoNothing();

  void dialogsHaveNoMinimiseOrMaximise_data();
  void dialogsHaveNoMinimiseOrMaximise();
  void minimisedDialogComesBack();
  void dialogsBelongToTheWindowThatOpensThem_data();
  void dialogsBelongToTheWindowThatOpensThem();
  void boxesBelongToTheWindowThatOpensThem_data();
  void boxesBelongToTheWindowThatOpensThem();
  void titleBarsOfferOnlyWhatTheWindowAllows_data();
  void titleBarsOfferOnlyWhatTheWindowAllows();
  void titleBarHostsTheControlsInAContainer();
  void titleBarTakesTheDesktopsLook_data();
  void titleBarTakesTheDesktopsLook();
  void titleBarCloseRunsTheMainWindowsCloseSequence();
  void fixedWindowsKeepTheirSize_data();
  void fixedWindowsKeepTheirSize();
  void activationTokens_data();
  void activationTokens();
  void sessionBusConnectedAheadOnlyWithoutAProgram_data();
  void sessionBusConnectedAheadOnlyWithoutAProgram();

  void centredFramePosition_data();
  void centredFramePosition();
  void windowsAreCentredWithTheirFrame();

  void messageBoxShowsItsWholeCaption_data();
  void messageBoxShowsItsWholeCaption();

  void titlePictureAtEachDensity_data();
  void titlePictureAtEachDensity();
  void titlePictureMatchesTheScreen();
  void shownWindowCarriesTheIcon();

 private:
  // With the task, a one-word dictionary: enough for the windows to open.
  void WriteGameFiles() const { folder_.Write("words.txt", Lines({"КОТ"})); }

  KartonFolder folder_;
};

// The dictionary window opens with "Удалить" disabled although the list,
// taking the focus, makes its first row current; only the user's own
// selection enables it.
void TestWindows::removeIsEnabledOnlyByTheUser_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("focus only") << "none" << false;
  QTest::newRow("click on a word") << "click" << true;
  QTest::newRow("arrow key") << "down" << true;
  QTest::newRow("End key") << "end" << true;
  QTest::newRow("first letter") << "letter" << true;
}

void TestWindows::removeIsEnabledOnlyByTheUser() {
  QFETCH(QString, action);
  QFETCH(bool, enabled);
  folder_.Write("words.txt", Lines({"КОТ", "ДОМ", "ТОК"}));
  Game g;
  auto* list = EditForm->ui()->Editor;
  EditForm->show();
  EditForm->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(EditForm));
  QTRY_VERIFY(list->hasFocus());
  QVERIFY(list->currentIndex().isValid());
  QVERIFY(!EditForm->ui()->btnRemoveWord->isEnabled());

  if (action == QLatin1String("click"))
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  else if (action == QLatin1String("down"))
    QTest::keyClick(list, Qt::Key_Down);
  else if (action == QLatin1String("end"))
    QTest::keyClick(list, Qt::Key_End);
  else if (action == QLatin1String("letter"))
    Type(list, QStringLiteral("Д"));
  QCOMPARE(EditForm->ui()->btnRemoveWord->isEnabled(), enabled);
  if (enabled) QVERIFY(EditForm->SelectedRow() >= 0);
  EditForm->hide();
}

void TestWindows::homeAndEndGoToFirstAndLastWord_data() {
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("to");
  QTest::newRow("End from the first") << 0 << int(Qt::Key_End) << 4;
  QTest::newRow("End from the middle") << 2 << int(Qt::Key_End) << 4;
  QTest::newRow("Home from the last") << 4 << int(Qt::Key_Home) << 0;
  QTest::newRow("Home from the middle") << 2 << int(Qt::Key_Home) << 0;
  QTest::newRow("Home on the first") << 0 << int(Qt::Key_Home) << 0;
}

// The dictionary list and the entered list are the same view; it is tested
// alone, over a plain model.
void TestWindows::homeAndEndGoToFirstAndLastWord() {
  QFETCH(int, from);
  QFETCH(int, key);
  QFETCH(int, to);
  QStringListModel model({"А", "Б", "В", "Г", "Д"});
  platform::WordListView view;
  view.setModel(&model);
  view.resize(137, 40);  // shorter than the list, so End has to scroll
  view.show();
  view.setCurrentIndex(model.index(from, 0));
  QSignalSpy selected(&view, &platform::WordListView::KeySelected);
  QTest::keyClick(&view, Qt::Key(key));
  QCOMPARE(view.currentIndex().row(), to);
  QCOMPARE(view.SelectedRow(), to);
  QCOMPARE(selected.count(), from == to ? 0 : 1);
  QVERIFY(view.viewport()->rect().intersects(view.visualRect(model.index(to, 0))));
}

void TestWindows::homeAndEndInAnEmptyListDoNothing() {
  QStringListModel model;
  platform::WordListView view;
  view.setModel(&model);
  view.show();
  QSignalSpy selected(&view, &platform::WordListView::KeySelected);
  QTest::keyClick(&view, Qt::Key_End);
  QTest::keyClick(&view, Qt::Key_Home);
  QVERIFY(!view.currentIndex().isValid());
  QCOMPARE(view.SelectedRow(), -1);
  QCOMPARE(selected.count(), 0);
}

void TestWindows::dialogsHaveNoMinimiseOrMaximise_data() {
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<DialogClose>("close");
  QTest::newRow("Словарь") << "EditForm" << DialogClose::Allowed;
  QTest::newRow("Добавление") << "AddWordForm" << DialogClose::Allowed;
  QTest::newRow("InpName") << "InpName" << DialogClose::Refused;
}

void TestWindows::dialogsHaveNoMinimiseOrMaximise() {
  QFETCH(QString, dialog);
  QFETCH(DialogClose, close);
  WriteGameFiles();
  Game g;
  QWidget* w = Dialog(dialog);
  const Qt::WindowFlags flags = w->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
  QVERIFY(flags & Qt::WindowTitleHint);
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), close == DialogClose::Allowed);

  // On X11 the window manager reads a border and a title, and moving (and
  // closing, where the dialog allows it) as the only functions, not the hints
  // Qt derives from the flags, also when the dialog is shown a second time.
  if (OnX11()) {
    for (int shown = 0; shown < 2; ++shown) {
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w));
      MotifHints onDisplay;
      QVERIFY(platform::x11::ReadMotifHints(*w, onDisplay));
      QCOMPARE(onDisplay.flags, MotifHints::kFunctions | MotifHints::kDecorations);
      QCOMPARE(onDisplay.functions,
               MotifHints::kFuncMove | (close == DialogClose::Allowed ? MotifHints::kFuncClose : 0u));
      QCOMPARE(onDisplay.decorations, MotifHints::kDecorBorder | MotifHints::kDecorTitle);
      w->hide();
    }
  }
}

// A window manager or a title bar that keeps its minimise button anyway
// must not leave a modal dialog minimised, with a main window that takes no
// input.
void TestWindows::minimisedDialogComesBack() {
  WriteGameFiles();
  Game g;
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  EditForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(EditForm));
  if (OnWayland()) {
    // Wayland reports no minimised state: the dialog is seen to come back
    // in the protocol, mapped anew over the main window.
    ProtocolLog log;
    const uint32_t before = platform::wayland::ToplevelId(*EditForm->windowHandle());
    EditForm->windowHandle()->setWindowState(Qt::WindowMinimized);  // what the title bar's button does
    QTRY_VERIFY(log.Since().contains(QStringLiteral("xdg_toplevel@%1.set_minimized()").arg(before).toLatin1()));
    QTRY_VERIFY(log.Since().indexOf(SetParentLine(*EditForm, *MainForm)) > log.Since().indexOf("set_minimized"));
    QTRY_VERIFY(EditForm->windowHandle()->isExposed());
  } else {
    EditForm->showMinimized();
    QTRY_VERIFY(!EditForm->isMinimized());
  }
  QVERIFY(EditForm->isVisible());
  LetFramesArrive();
  EditForm->hide();
  MainForm->hide();
}

void TestWindows::dialogsBelongToTheWindowThatOpensThem_data() {
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("parent");
  QTest::newRow("Словарь") << "EditForm" << "MainForm";
  QTest::newRow("Добавление") << "AddWordForm" << "EditForm";
  QTest::newRow("InpName") << "InpName" << "MainForm";
}

// Desktops keep a dialog over the window it belongs to and place it there;
// a dialog that belongs to no window (or to the client leader, on X11) can
// end up behind the main window, which then takes no input.
void TestWindows::dialogsBelongToTheWindowThatOpensThem() {
  QFETCH(QString, dialog);
  QFETCH(QString, parent);
  WriteGameFiles();
  Game g;
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  if (parent == QLatin1String("EditForm")) {
    EditForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(EditForm));
  }
  ProtocolLog log;
  QWidget* w = Dialog(dialog);
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QWidget& owner = parent == QLatin1String("EditForm") ? static_cast<QWidget&>(*EditForm) : *MainForm;
  const QString fault = ParentFault(*w, &owner, log);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  if (OnWayland()) QCOMPARE(log.Since().count(".get_toplevel("), 1);
  LetFramesArrive();
  w->hide();
  EditForm->hide();
  MainForm->hide();
}

void TestWindows::boxesBelongToTheWindowThatOpensThem_data() {
  QTest::addColumn<QString>("from");
  QTest::newRow("before the game window shows") << "";
  QTest::newRow("main window") << "MainForm";
  QTest::newRow("dictionary window") << "EditForm";
  QTest::newRow("add-word dialog") << "AddWordForm";
}

// A box belongs to the window whose handler opened it, whichever window
// happens to be active; one shown before the game window (a file that could
// not be read at start) belongs to none, not to Qt's hidden leader window.
void TestWindows::boxesBelongToTheWindowThatOpensThem() {
  QFETCH(QString, from);
  WriteGameFiles();
  Game g;
  platform::SetBoxes(nullptr);  // the real boxes, closed below once shown
  std::function<void()> open;
  QWidget* parent = MainForm;
  if (from.isEmpty()) {
    ProtocolLog log;
    const QString fault = BoxParentFault(
        [] { platform::Boxes().Error(QStringLiteral("Файл words.txt не найден.")); }, nullptr, log);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    if (OnWayland()) QCOMPARE(log.Since().count(".get_toplevel("), 1);
    return;
  }
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  if (from == QLatin1String("MainForm")) {
    open = [] { platform::Boxes().Information(QStringLiteral("Это слово было!")); };
  } else {
    EditForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(EditForm));
    parent = EditForm;
    // "Удалить" on the first word asks first.
    open = [] {
      EditForm->ui()->Editor->setCurrentIndex(EditForm->ui()->Editor->model()->index(0, 0));
      EditForm->btnRemoveWordClick();
    };
    if (from == QLatin1String("AddWordForm")) {
      AddWordForm->show();
      QVERIFY(QTest::qWaitForWindowExposed(AddWordForm));
      parent = AddWordForm;
      // Enter on an empty field.
      open = [] { AddWordForm->AddWordKeyPress(); };
    }
  }
  // Another window of the program is the active one: it makes no difference.
  QWidget other;
  other.show();
  QVERIFY(QTest::qWaitForWindowExposed(&other));
  other.activateWindow();
  ProtocolLog log;
  const QString fault = BoxParentFault(open, parent, log);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  // The box is mapped once: one toplevel for it, not one that is made and
  // dropped as the box is set up and another after.
  if (OnWayland()) QCOMPARE(log.Since().count(".get_toplevel("), 1);
  LetFramesArrive();
  AddWordForm->hide();
  EditForm->hide();
  MainForm->hide();
}

void TestWindows::titleBarsOfferOnlyWhatTheWindowAllows_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<QStringList>("buttons");
  // The form's size, and one control with its place in the form.
  QTest::addColumn<QSize>("formSize");
  QTest::addColumn<QString>("control");
  QTest::addColumn<QRect>("place");
  const QString minimise = QStringLiteral("TitleBarMinimise"), close = QStringLiteral("TitleBarClose");
  QTest::newRow("main window") << "MainForm" << QStringList{minimise, close} << QSize(794, 413) << "btnNewGame"
                               << QRect(8, 111, 105, 27);
  QTest::newRow("Словарь") << "EditForm" << QStringList{close} << QSize(327, 276) << "btnRemoveWord"
                           << QRect(200, 104, 89, 27);
  QTest::newRow("Добавление") << "AddWordForm" << QStringList{close} << QSize(273, 111) << "AddWord"
                              << QRect(30, 24, 209, 19);
  QTest::newRow("InpName") << "InpName" << QStringList{} << QSize(214, 110) << "RecordName" << QRect(36, 43, 145, 21);
  QTest::newRow("box") << "box" << QStringList{close} << QSize() << "" << QRect();
}

// Where the compositor leaves the title bars to the client (weston), Qt's
// own offers minimise, maximise and close on every window. The game draws
// its own instead, with the window's caption and only the buttons the
// window allows, and the contents keep their places below it. Elsewhere
// (offscreen, X11) there is no such bar and nothing moves.
void TestWindows::titleBarsOfferOnlyWhatTheWindowAllows() {
  QFETCH(QString, window);
  QFETCH(QStringList, buttons);
  QFETCH(QSize, formSize);
  QFETCH(QString, control);
  QFETCH(QRect, place);
  WriteGameFiles();
  Game g;
  std::unique_ptr<QMessageBox> box;
  QWidget* w = MainForm;
  if (window == QLatin1String("box")) {
    box = platform::CreateMessageBox(BoxKind::Information, QStringLiteral("Это слово было!"), MainForm);
    w = box.get();
  } else if (window != QLatin1String("MainForm")) {
    w = Dialog(window);
  }
  auto* bar = w->findChild<platform::TitleBar*>(QString(), Qt::FindDirectChildrenOnly);
  QWidget& content = platform::WindowContent(*w);
  // Where each control sits before the window is first shown.
  std::vector<std::pair<QWidget*, QRect>> placed;
  for (QWidget* child : content.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && child != bar && child->objectName() != QLatin1String("TitleBarOutline"))
      placed.emplace_back(child, child->geometry());
  ProtocolLog log;
  if (w != MainForm) {
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  }
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QCOMPARE(w->findChild<platform::TitleBar*>(QString(), Qt::FindDirectChildrenOnly), bar);
  const int shift = bar ? bar->height() : 0;
  if (!OnWayland()) {
    QVERIFY(!bar);
    QVERIFY(!platform::TitleBarsDrawn());
    QCOMPARE(&content, w);
  } else {
    // Neither weston nor mutter offers server-side decorations. The bar
    // has the height of the running desktop's own.
    QVERIFY(bar);
    const platform::TitleBarLook look =
        platform::LookOf(platform::DesktopOf(qgetenv("XDG_CURRENT_DESKTOP")), QApplication::palette());
    QCOMPARE(bar->height(), look.height);
    // Qt draws no decoration of its own around the window.
    QCOMPARE(w->windowHandle()->frameMargins(), QMargins());
    QCOMPARE(bar->Caption(), w->windowTitle());
    QCOMPARE(bar->geometry(), QRect(0, 0, w->width(), bar->height()));
    QStringList offered;
    for (QToolButton* b : bar->findChildren<QToolButton*>())
      if (b->isVisibleTo(bar)) offered << b->objectName();
    QCOMPARE(offered, buttons);
  }
  if (box) {
    // The box lays its contents out below the bar.
    for (const auto& [child, was] : placed)
      if (child->isVisibleTo(w)) QVERIFY2(child->y() >= shift, qPrintable(child->objectName()));
  } else {
    // The form keeps its size and its controls their places in it, the
    // whole of it right below the bar, with nothing of it left on the
    // window itself where the bar would cover it.
    QCOMPARE(w->size(), formSize + QSize(0, shift));
    if (bar) {
      QCOMPARE(content.geometry(), QRect(QPoint(0, shift), formSize));
      for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(child->isWindow() || child == bar || child == &content ||
                     child->objectName() == QLatin1String("TitleBarOutline"),
                 qPrintable(child->objectName()));
    }
    auto* c = w->findChild<QWidget*>(control);
    QVERIFY(c);
    QCOMPARE(QRect(c->mapTo(w, QPoint()), c->size()), place.translated(0, shift));
    for (const auto& [child, was] : placed) QCOMPARE(child->geometry(), was);
  }
  if (w == MainForm) {
    // A new game's letter buttons, made after the bar, sit where the first
    // game's did.
    auto* first = MainForm->findChild<QPushButton*>(QStringLiteral("Letter1"));
    const QRect at(first->mapTo(MainForm, QPoint()), first->size());
    QTest::mouseClick(MainForm->findChild<QPushButton*>(QStringLiteral("btnNewGame")), Qt::LeftButton);
    auto* next = MainForm->findChild<QPushButton*>(QStringLiteral("Letter1"));
    QCOMPARE(QRect(next->mapTo(MainForm, QPoint()), next->size()), at);
    QCOMPARE(at.topLeft(), QPoint(17, 359 + shift));
  }
  if (bar) {
    // The bar's buttons do what the window's own close and minimise do.
    if (auto* close = bar->findChild<QToolButton*>(QStringLiteral("TitleBarClose")); close && close->isVisible() && w != MainForm) {
      LetFramesArrive();
      QTest::mouseClick(close, Qt::LeftButton);
      QTRY_VERIFY(!w->isVisible());
    }
    if (auto* minimise = bar->findChild<QToolButton*>(QStringLiteral("TitleBarMinimise")); minimise && minimise->isVisible()) {
      const uint32_t id = platform::wayland::ToplevelId(*w->windowHandle());
      QTest::mouseClick(minimise, Qt::LeftButton);
      QTRY_VERIFY(log.Since().contains(QStringLiteral("xdg_toplevel@%1.set_minimized()").arg(id).toLatin1()));
    }
  }
  LetFramesArrive();
  w->hide();
  MainForm->hide();
}

// A window placed by hand keeps its controls in a container below its bar:
// each keeps its geometry there, its place in the tab order and the focus it
// was to take, and a control moved later, once the window is shown, stays
// where it was moved instead of losing the bar's offset. The bar is put on a
// window of its own here, so this runs where the game draws no bars too.
void TestWindows::titleBarHostsTheControlsInAContainer() {
  QWidget w;
  w.setFixedSize(200, 120);
  auto* a = new QLineEdit(&w);
  auto* b = new QLineEdit(&w);
  auto* c = new QLineEdit(&w);
  a->setGeometry(10, 10, 80, 20);
  b->setGeometry(10, 40, 80, 20);
  c->setGeometry(10, 70, 80, 20);
  auto* hidden = new QLineEdit(&w);
  hidden->hide();
  QWidget::setTabOrder(c, a);
  QWidget::setTabOrder(a, b);
  b->setFocus();
  auto* bar = new platform::TitleBar(w);
  QWidget& content = platform::WindowContent(w);
  QVERIFY(&content != &w);
  QCOMPARE(w.size(), QSize(200, 120 + bar->height()));
  for (QWidget* control : {a, b, c, hidden}) QCOMPARE(control->parentWidget(), &content);
  QCOMPARE(a->geometry(), QRect(10, 10, 80, 20));
  QCOMPARE(c->geometry(), QRect(10, 70, 80, 20));
  QCOMPARE(c->nextInFocusChain(), a);
  QCOMPARE(a->nextInFocusChain(), b);
  QCOMPARE(w.focusWidget(), b);

  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(content.geometry(), QRect(0, bar->height(), 200, 120));
  QVERIFY(!hidden->isVisible());
  QVERIFY(a->isVisible());
  a->move(50, 20);
  c->setGeometry(60, 80, 100, 20);
  QCoreApplication::processEvents();
  QCOMPARE(a->mapTo(&w, QPoint()), QPoint(50, 20 + bar->height()));
  QCOMPARE(c->mapTo(&w, QPoint()), QPoint(60, 80 + bar->height()));
  QCOMPARE(a->pos(), QPoint(50, 20));
  LetFramesArrive();
}

void TestWindows::titleBarTakesTheDesktopsLook_data() {
  QTest::addColumn<QByteArray>("currentDesktop");
  QTest::addColumn<int>("desktop");
  const int gnome = int(platform::TitleBarDesktop::Gnome), weston = int(platform::TitleBarDesktop::Weston);
  QTest::newRow("GNOME") << QByteArray("GNOME") << gnome;
  QTest::newRow("Ubuntu's GNOME") << QByteArray("ubuntu:GNOME") << gnome;
  QTest::newRow("GNOME Classic") << QByteArray("GNOME-Classic:GNOME") << gnome;
  QTest::newRow("none") << QByteArray() << weston;
  QTest::newRow("KDE") << QByteArray("KDE") << weston;
  QTest::newRow("a name that holds GNOME") << QByteArray("X-GNOME-Like") << weston;
}

// The bar follows the desktop named in XDG_CURRENT_DESKTOP: its height, its
// buttons' size and their place at the bar's right end, spaced as the
// desktop's own, and the caption centred on the whole bar whichever buttons
// the window shows.
void TestWindows::titleBarTakesTheDesktopsLook() {
  QFETCH(QByteArray, currentDesktop);
  QFETCH(int, desktop);
  QCOMPARE(int(platform::DesktopOf(currentDesktop)), desktop);
  const platform::TitleBarLook look =
      platform::LookOf(platform::TitleBarDesktop(desktop), QApplication::palette());
  for (const bool minimises : {true, false}) {
    QWidget w(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           (minimises ? Qt::WindowMinimizeButtonHint : Qt::WindowType(0)));
    w.setWindowTitle(QStringLiteral("Словарь"));
    w.setFixedSize(400, 100);
    platform::TitleBar bar(w, look);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(bar.height(), look.height);
    auto* close = bar.findChild<QToolButton*>(QStringLiteral("TitleBarClose"));
    auto* minimise = bar.findChild<QToolButton*>(QStringLiteral("TitleBarMinimise"));
    QCOMPARE(minimise->isVisible(), minimises);
    QCOMPARE(close->size(), look.button);
    QCOMPARE(close->geometry().right(), bar.width() - 1 - look.margin);
    QVERIFY(close->y() >= 0 && close->geometry().bottom() < bar.height());
    if (minimises) {
      QCOMPARE(minimise->size(), look.button);
      QCOMPARE(close->x() - minimise->geometry().right() - 1, look.spacing);
      QCOMPARE(minimise->y(), close->y());
    }
    auto* caption = bar.findChild<QLabel*>(QStringLiteral("TitleBarCaption"));
    QCOMPARE(caption->text(), w.windowTitle());
    QVERIFY2(std::abs(caption->geometry().center().x() * 2 + 1 - bar.width()) <= 2,
             qPrintable(QStringLiteral("caption at %1..%2 on a bar of %3")
                            .arg(caption->x())
                            .arg(caption->geometry().right())
                            .arg(bar.width())));
    // Nothing of the caption lies under a button.
    QVERIFY(caption->geometry().right() < (minimises ? minimise : close)->x());
  }
}

// The own title bar's close button closes the main window as the desktop's
// would: the window's close sequence runs (the music's timer stops, the
// letter buttons and the record store are let go), not a mere hide. Where
// the game draws no bars, the main window is given one as weston's is.
void TestWindows::titleBarCloseRunsTheMainWindowsCloseSequence() {
  WriteGameFiles();
  Game g;
  auto* bar = MainForm->findChild<platform::TitleBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar) bar = new platform::TitleBar(*MainForm);
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  QVERIFY(MainForm->ScoreFile);
  QVERIFY(!MainForm->LetterButtons.empty());
  auto* music = MainForm->findChild<QTimer*>(QStringLiteral("MusicTimer"));
  QTRY_VERIFY(music->isActive());
  auto* close = bar->findChild<QToolButton*>(QStringLiteral("TitleBarClose"));
  QVERIFY(close && close->isVisible());
  LetFramesArrive();
  QTest::mouseClick(close, Qt::LeftButton);
  QTRY_VERIFY(!MainForm->isVisible());
  QVERIFY(!MainForm->ScoreFile);
  QVERIFY(MainForm->LetterButtons.empty());
  QVERIFY(!music->isActive());
}

void TestWindows::fixedWindowsKeepTheirSize_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("byCompositor");
  for (const bool byCompositor : {false, true}) {
    const char* by = byCompositor ? ", by the compositor" : "";
    QTest::addRow("main window, maximise%s", by) << "MainForm" << int(Qt::WindowMaximized) << byCompositor;
    QTest::addRow("main window, full screen%s", by) << "MainForm" << int(Qt::WindowFullScreen) << byCompositor;
    QTest::addRow("dictionary, maximise%s", by) << "EditForm" << int(Qt::WindowMaximized) << byCompositor;
    QTest::addRow("dictionary, full screen%s", by) << "EditForm" << int(Qt::WindowFullScreen) << byCompositor;
  }
}

// A request to maximise a window of fixed size or make it full screen (from
// a title bar's button, a shortcut, a window menu) is taken back: the window
// keeps its size and the game goes on. On weston a maximised window of the
// wrong size used to end the game with a protocol error, also when weston
// maximised it itself, from its shortcut.
void TestWindows::fixedWindowsKeepTheirSize() {
  QFETCH(QString, window);
  QFETCH(int, state);
  QFETCH(bool, byCompositor);
  if (byCompositor && !OnWayland()) QSKIP("only on Wayland does the compositor's own request reach Qt apart from Qt's");
  WriteGameFiles();
  Game g;
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  QWidget* w = window == QLatin1String("MainForm") ? static_cast<QWidget*>(MainForm) : EditForm;
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  const QSize size = w->size();
  const QRect frame = w->windowHandle()->frameGeometry();
  if (byCompositor) {
    // What the compositor's shortcut does: Qt hears of it only from the
    // compositor.
    QVERIFY(platform::CompositorEnters(*w->windowHandle(), Qt::WindowState(state)));
  } else {
    // What the title bar's button does.
    w->windowHandle()->setWindowStates(Qt::WindowStates(state));
  }
  QTRY_VERIFY(!(w->windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
  // Long enough for the compositor to have answered, and the client to have
  // drawn with its answer.
  QTest::qWait(500);
  w->update();
  QTest::qWait(200);
  QVERIFY(!(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
  QCOMPARE(w->size(), size);
  // A window manager that took the frame away for full screen puts it back
  // in its own time; on a loaded machine that may be after the wait above.
  // The platform window reads the frame again whenever the window manager
  // changes it; the widget's copy waits for a move or a resize, and a frame
  // given back in place is neither.
  if (OnX11()) QTRY_COMPARE(w->windowHandle()->frameGeometry().size(), frame.size());
  // Qt 6.4 counts a Wayland window as hidden while the compositor is late
  // with its answer to a frame, as a loaded mutter can be; it is shown
  // again once the answer comes.
  QTRY_VERIFY(w->windowHandle()->isExposed());
  w->hide();
  MainForm->hide();
}

void TestWindows::activationTokens_data() {
  QTest::addColumn<QByteArray>("token");
  QTest::addColumn<bool>("passed");
  QTest::addColumn<uint>("time");
  QTest::newRow("Wayland token") << QByteArray("9f1c6e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b") << true << 0u;
  QTest::newRow("X11 startup id") << QByteArray("xfce4-panel/|usr|bin|kalmor/1234-0-host_TIME88776655") << true
                                  << 88776655u;
  QTest::newRow("time without digits") << QByteArray("launcher_TIMEsoon") << true << 0u;
  QTest::newRow("none") << QByteArray() << false << 0u;
  QTest::newRow("a space") << QByteArray("two words") << false << 0u;
  QTest::newRow("a newline") << QByteArray("raise\nraise") << false << 0u;
  QTest::newRow("a quote") << QByteArray("say\"hi") << false << 0u;
  QTest::newRow("not ASCII") << QByteArray("\xd0\xb0") << false << 0u;
  QTest::newRow("longest") << QByteArray(platform::kMaxActivationToken, 'a') << true << 0u;
  QTest::newRow("too long") << QByteArray(platform::kMaxActivationToken + 1, 'a') << false << 0u;
}

// A second start passes its token on a line of the running game's socket
// (and X11 puts it in a message): only a token that fits one word of printable
// ASCII is passed. An X11 startup id carries the time of the player's action.
void TestWindows::activationTokens() {
  QFETCH(QByteArray, token);
  QFETCH(bool, passed);
  QFETCH(uint, time);
  QCOMPARE(platform::ValidActivationToken(token), passed);
  QCOMPARE(platform::StartupIdTime(token), time);
}

void TestWindows::sessionBusConnectedAheadOnlyWithoutAProgram_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<bool>("ahead");
  QTest::newRow("a desktop's bus") << QStringLiteral("unix:path=/run/user/1000/bus") << true;
  QTest::newRow("abstract socket, guid") << QStringLiteral("unix:abstract=/tmp/dbus-x,guid=89ab") << true;
  QTest::newRow("tcp") << QStringLiteral("tcp:host=localhost,port=5000") << true;
  QTest::newRow("nonce-tcp, then unix") << QStringLiteral("nonce-tcp:host=h,port=1;unix:path=/b") << true;
  QTest::newRow("none set") << QString() << false;
  QTest::newRow("autolaunch") << QStringLiteral("autolaunch:") << false;
  QTest::newRow("unix, then autolaunch") << QStringLiteral("unix:path=/b;autolaunch:") << false;
  QTest::newRow("unixexec") << QStringLiteral("unixexec:path=/usr/bin/ssh,argv1=host") << false;
  QTest::newRow("a transport's name alone") << QStringLiteral("unix") << false;
  QTest::newRow("an empty entry") << QStringLiteral("unix:path=/b;") << false;
  QTest::newRow("a prefix of a transport") << QStringLiteral("unixfoo:path=/b") << false;
}

// The session bus is connected ahead of the accessibility bridge only where
// that is a connection alone: libdbus then starts no program, so it does not
// fork while the window's thread works.
void TestWindows::sessionBusConnectedAheadOnlyWithoutAProgram() {
  QFETCH(QString, address);
  QFETCH(bool, ahead);
  QCOMPARE(platform::BusReachedByConnectingAlone(address.toStdString()), ahead);
}

void TestWindows::centredFramePosition_data() {
  QTest::addColumn<QRect>("area");
  QTest::addColumn<QSize>("frame");
  QTest::addColumn<QPoint>("expected");
  QTest::newRow("no frame") << QRect(0, 0, 1280, 800) << QSize(794, 413) << QPoint(243, 193);
  // A 20 px title bar and 1 px borders: the frame is centred, so the client
  // area sits 10 px lower than the client alone would.
  QTest::newRow("title bar") << QRect(0, 0, 1280, 800) << QSize(796, 434) << QPoint(242, 183);
  QTest::newRow("panel on top") << QRect(0, 30, 1280, 770) << QSize(329, 297) << QPoint(475, 266);
  QTest::newRow("second screen") << QRect(1280, 0, 1920, 1080) << QSize(275, 132) << QPoint(2102, 474);
  QTest::newRow("larger than the area") << QRect(0, 0, 800, 600) << QSize(1000, 700) << QPoint(-100, -50);
}

void TestWindows::centredFramePosition() {
  QFETCH(QRect, area);
  QFETCH(QSize, frame);
  QFETCH(QPoint, expected);
  QCOMPARE(platform::CentredFramePosition(area, frame), expected);
}

// Every window's frame, title bar included, is centred on the screen's free
// area (within a pixel, for odd sizes). Offscreen there is no frame, and the
// window itself is centred.
void TestWindows::windowsAreCentredWithTheirFrame() {
  WriteGameFiles();
  Game g;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (QWidget* w : std::initializer_list<QWidget*>{MainForm, EditForm, AddWordForm, InpName}) {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const bool framed = WaitForFrame(*w);
    if (OnX11()) QVERIFY2(framed, "no window manager framed the window");
    // The window is moved once its frame is known.
    QTRY_VERIFY2(qAbs(w->frameGeometry().center().x() - area.center().x()) <= 1 &&
                     qAbs(w->frameGeometry().center().y() - area.center().y()) <= 1,
                 qPrintable(w->objectName()));
    w->hide();
  }
}

void TestWindows::messageBoxShowsItsWholeCaption_data() {
  QTest::addColumn<BoxKind>("kind");
  QTest::addColumn<QString>("caption");
  QTest::newRow("information") << BoxKind::Information << "Kalmor";
  QTest::newRow("confirmation") << BoxKind::Confirmation << "Confirm";
  QTest::newRow("error") << BoxKind::Error << "Kalmor";
}

// A box with a short text used to be only as wide as its text and buttons,
// and the window manager cut its caption down to "K... or".
void TestWindows::messageBoxShowsItsWholeCaption() {
  QFETCH(BoxKind, kind);
  QFETCH(QString, caption);
  const auto box = platform::CreateMessageBox(kind, QStringLiteral("Да"));
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box.get()));
  QCOMPARE(box->windowTitle(), caption);
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  const QFontMetrics title(font);
  // The caption, and room for at least the window menu icon and three
  // buttons, each about a title bar's height wide.
  const int needed = title.horizontalAdvance(caption) + 4 * title.height();
  QVERIFY2(box->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(needed)));
  QVERIFY(box->width() >= platform::TitleBarWidth(caption));
  // A long text still sets the width.
  const auto wide = platform::CreateMessageBox(kind, QString(80, QLatin1Char('W')));
  wide->show();
  QVERIFY(QTest::qWaitForWindowExposed(wide.get()));
  QVERIFY(wide->width() > box->width());
}

void TestWindows::titlePictureAtEachDensity_data() {
  QTest::addColumn<qreal>("ratio");
  QTest::addColumn<QSize>("pixels");
  QTest::addColumn<QString>("file");
  QTest::newRow("1x") << 1.0 << QSize(335, 289) << ":/kalmor/title.png";
  QTest::newRow("1.5x") << 1.5 << QSize(503, 434) << "";
  QTest::newRow("2x") << 2.0 << QSize(670, 578) << ":/kalmor/title@2x.png";
}

// Each density gets a picture of its own pixel size, so nothing is
// pixel-doubled; 1x and 2x are the drawn pictures themselves.
void TestWindows::titlePictureAtEachDensity() {
  QFETCH(qreal, ratio);
  QFETCH(QSize, pixels);
  QFETCH(QString, file);
  platform::Picture picture;
  picture.setSource(QStringLiteral(":/kalmor/title.png"));
  const QPixmap pixmap = picture.PixmapFor(ratio);
  QCOMPARE(pixmap.devicePixelRatio(), ratio);
  QCOMPARE(pixmap.size(), pixels);
  QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(335, 289));
  if (!file.isEmpty())
    QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
             QImage(file).convertToFormat(QImage::Format_ARGB32));
}

// The main window's picture follows the screen it is on; this test also
// runs with QT_SCALE_FACTOR=2.
void TestWindows::titlePictureMatchesTheScreen() {
  WriteGameFiles();
  Game g;
  MainForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  auto* picture = MainForm->findChild<platform::Picture*>(QStringLiteral("Image1"));
  QVERIFY(picture);
  QCOMPARE(picture->geometry(), QRect(301, 12, 335, 289));
  const qreal ratio = MainForm->devicePixelRatioF();
  QCOMPARE(picture->pixmap().devicePixelRatio(), ratio);
  QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), QSize(335, 289));
  MainForm->hide();
}

// The icon is read on a thread of its own at start-up and set as the first
// window shows, so every shown window carries it, at each size that title
// bars, panels and task switchers draw it in (larger ones come from the
// installed icon theme).
void TestWindows::shownWindowCarriesTheIcon() {
  WriteGameFiles();
  Game g;
  MainForm->show();
  const QIcon icon = MainForm->windowIcon();
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 22, 24, 32, 48, 64, 128}) {
    QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(icon.pixmap(QSize(size, size), 1.0).size(), QSize(size, size));
  }
  QCOMPARE(sizes.size(), 7);
  MainForm->hide();
}

int main(int argc, char** argv) {
  // The pictures live in the forms library's resources.
  Q_INIT_RESOURCE(resources);
  platform::TApplication app(argc, argv);
  program::InstallFontSubstitutes();
  TestWindows test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_windows.moc"
