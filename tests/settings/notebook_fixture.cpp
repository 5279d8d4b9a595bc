/*
 * Works the notebook through its real Qt widgets, with mouse and key events sent by QTest.
 * RunNotebook installs a hook that receives the open dialog, waits for the fill, runs the test's
 * steps and closes the window. Inside the steps, Turn yields a page handle, and the other helpers
 * look up an item on that page by id to read or operate it. The hooks, gConfig and the current
 * directory are shared state, which SetUp prepares and TearDown releases.
 */
#include "notebook_fixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QLabel>
#include <QListWidget>
#include <cstdlib>

#include "support/qt_test_app.h"

namespace orba::settings::testing {
namespace {

// Keeps events flowing while it waits, since a plain sleep here would hold up whatever is queued
// for this thread. The last done() call decides, so a condition met just at the deadline still
// counts.
bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Clicks the tab of `widget` in the tab widget that holds it, if any.
void ClickTabOf(QWidget* widget) {
  for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
    // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
    // grandparent, not its parent.
    auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
    if (!tabs || tabs->indexOf(w) < 0) continue;
    ClickTabOf(tabs);  // the major tab first
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(w)).center());
    return;
  }
}

}  // namespace

void NotebookTest::SetUpTestSuite() { EnsureApp(); }

void NotebookTest::SetUp() {
  folder_.emplace(orba::test::EnterDir::kYes);
  dir_ = folder_->Path();
  // gConfig is global and would otherwise carry one test's records into the next.
  gConfig.Clear();
  boxes_.clear();
  SetMessageBoxHook([this](const MessageBoxRequest& r) {
    boxes_.push_back(r);
    return MBID_OK;
  });
}

void NotebookTest::TearDown() {
  // The hook set in SetUp holds this fixture's address, so it must be gone before the fixture is.
  SetMessageBoxHook({});
  SetModalDialogHook({});
  SetFillThreadHook({});
  folder_.reset();
}

void NotebookTest::RunNotebook(const std::function<void(HWND)>& steps) {
  // Without this flag, a dialog that never opened would pass unnoticed, as none of the steps'
  // checks would run.
  bool ran = false;
  SetModalDialogHook([&](HWND dlg) {
    if (WinQueryWindowUShortId(dlg) != 1000) return;
    ran = true;
    EXPECT_TRUE(RunUntil([dlg] { return NotebookFilled(dlg); })) << "the fill thread did not finish";
    steps(dlg);
    // An ASSERT that fails in the steps leaves only that function, so the window is still closed.
    WinQueryWidget(dlg)->close();
  });
  RunSettingsNotebook(nullptr);
  SetModalDialogHook({});
  EXPECT_TRUE(ran);
}

HWND NotebookTest::Turn(HWND notebook, USHORT id) {
  HWND page = NotebookPage(notebook, id);
  EXPECT_NE(page, nullptr) << id;
  ClickTabOf(WinQueryWidget(page));
  EXPECT_TRUE(WinQueryWidget(page)->isVisible()) << "page " << id << " is not shown";
  return page;
}

QWidget* NotebookTest::Item(HWND page, USHORT id) {
  QWidget* w = WinQueryWidget(WinWindowFromID(page, id));
  EXPECT_NE(w, nullptr) << "no item " << id;
  return w;
}

QLineEdit* NotebookTest::Field(HWND page, USHORT id) {
  QWidget* w = Item(page, id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  if (QLineEdit* e = w ? w->findChild<QLineEdit*>() : nullptr) return e;  // a combination box's
  ADD_FAILURE() << "item " << id << " has no entry field";
  return nullptr;
}

void NotebookTest::Type(HWND page, USHORT id, const QString& text) {
  QLineEdit* e = Field(page, id);
  if (!e) return;
  e->setFocus();
  // Selecting and deleting first means that typing "" leaves an empty field.
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

void NotebookTest::Click(HWND page, USHORT id) {
  auto* b = qobject_cast<QAbstractButton*>(Item(page, id));
  ASSERT_NE(b, nullptr) << "item " << id << " is no button";
  ASSERT_TRUE(b->isVisible()) << "button " << id << " is not shown";
  // Check boxes and radio buttons take clicks on their box and text only.
  bool boxed = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
  // At 200 pixels wide with a short text, a check box would miss a click at its centre, x = 100; x
  // = 4 is on the box.
  QTest::mouseClick(b, Qt::LeftButton, {}, boxed ? QPoint(4, b->height() / 2) : b->rect().center());
}

QString NotebookTest::Text(HWND page, USHORT id) {
  QWidget* w = Item(page, id);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* e = w->findChild<QLineEdit*>()) return e->text();  // a list with an entry field
  return {};
}

QStringList NotebookTest::Items(HWND page, USHORT id) {
  QStringList items;
  QWidget* w = Item(page, id);
  if (auto* c = qobject_cast<QComboBox*>(w))
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
  auto* l = qobject_cast<QListWidget*>(w);
  if (!l) l = w->findChild<QListWidget*>();  // a list with an entry field
  if (l)
    for (int i = 0; i < l->count(); ++i) items << l->item(i)->text();
  return items;
}

}  // namespace orba::settings::testing
