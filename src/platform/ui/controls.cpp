// The built-in controls: which Qt widget stands for each control class, the
// notifications they send their owner, and the control messages they
// answer.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstring>

#include "platform/messaging.h"
#include "platform/qt_window.h"
#include "window_internal.h"
#include "window_widgets.h"

namespace orba::detail {
namespace {

// Entry fields without a given limit take 32 characters, as the window
// system's entry fields do.
constexpr int kDefaultTextLimit = 32;

// ctlData, where given, points to a ULONG; null and a limit of 0 both mean the default.
int TextLimit(const void* ctlData) {
  ULONG limit = ctlData ? *static_cast<const ULONG*>(ctlData) : 0;
  return limit ? static_cast<int>(limit) : kDefaultTextLimit;
}

// The record is looked up by handle on each call, as the window may be gone when a signal comes.
// mp1 carries the control's id and the code, mp2 its handle.
void Notify(HWND control, USHORT code) {
  WindowRecord* rec = Find(control);
  if (!rec) return;
  HWND owner = rec->owner ? rec->owner : rec->parent;
  WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(rec->id, code), control);
}

QListWidget* ListOf(QWidget* w) { return qobject_cast<QListWidget*>(w); }

// The list part of a list box or combination box, as one interface.
struct ListAccess {
  // Apart from Count, the methods go to combo whenever list is null, so operator bool must be
  // checked before they are used.
  QListWidget* list = nullptr;
  QComboBox* combo = nullptr;
  int Count() const { return list ? list->count() : combo ? combo->count() : 0; }
  QString Text(int i) const { return list ? list->item(i)->text() : combo->itemText(i); }
  void Insert(int i, const QString& t) {
    if (list)
      list->insertItem(i, t);
    else
      combo->insertItem(i, t);
  }
  // takeItem hands the item over to the caller, hence the delete.
  void Remove(int i) {
    if (list)
      delete list->takeItem(i);
    else
      combo->removeItem(i);
  }
  void SetText(int i, const QString& t) {
    if (list)
      list->item(i)->setText(t);
    else
      combo->setItemText(i, t);
  }
  void Clear() {
    if (list)
      list->clear();
    else
      combo->clear();
  }
  int Selected() const { return list ? list->currentRow() : combo->currentIndex(); }
  void Select(int i, bool on) {
    if (list) {
      list->setCurrentRow(on ? i : -1);
    } else if (on) {
      combo->setCurrentIndex(i);
    } else if (combo->currentIndex() == i) {
      // Index -1 means no current item.
      combo->setCurrentIndex(-1);
    }
  }
  explicit operator bool() const { return list || combo; }
};

// Positions count from 0. A message without a case here gets nullptr and does not reach the
// default procedure, as ControlProc returns this answer as it stands.
MRESULT ListMessage(ListAccess l, ULONG msg, MPARAM mp1, MPARAM mp2) {
  int count = l.Count();
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(count);
    case LM_INSERTITEM: {
      // Read as signed, so that the negative markers can be told from real positions.
      SHORT where = static_cast<SHORT>(SHORT1FROMMP(mp1));
      QString text = FromSystemText(static_cast<const char*>(mp2) ? static_cast<const char*>(mp2) : "");
      int i = where;
      // A position past the end appends, as LIT_END does: 9 in a list of 3 becomes 3.
      if (where == LIT_END || where > count) {
        i = count;
      } else if (where == LIT_SORTASCENDING) {
        // The text goes before the first item that is not smaller, so the list must already be in
        // order, and a duplicate lands ahead of its equal. The comparison is by character code:
        // "Z" comes before "a".
        i = 0;
        while (i < count && l.Text(i) < text) ++i;
      } else if (where < 0) {
        // Any other negative position inserts nothing and is answered with -3.
        return MRFROMLONG(-3);
      }
      l.Insert(i, text);
      return MRFROMLONG(i);
    }
    case LM_DELETEITEM: {
      int i = SHORT1FROMMP(mp1);
      // Either way the answer is the number of items the list holds afterwards.
      if (i >= count) return MRFROMLONG(count);
      l.Remove(i);
      return MRFROMLONG(count - 1);
    }
    case LM_DELETEALL:
      l.Clear();
      return MRFROMLONG(1);
    case LM_SELECTITEM: {
      SHORT i = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (i == LIT_NONE) {
        l.Select(l.Selected(), false);
        return MRFROMLONG(1);
      }
      if (i < 0 || i >= count) return MRFROMLONG(0);
      l.Select(i, LONGFROMMP(mp2) != 0);
      return MRFROMLONG(1);
    }
    case LM_QUERYSELECTION: {
      int sel = l.Selected();
      // Qt's -1 for no selection becomes LIT_NONE.
      return MRFROMLONG(sel < 0 ? LIT_NONE : sel);
    }
    case LM_SETITEMTEXT: {
      int i = SHORT1FROMMP(mp1);
      if (i >= count || !mp2) return MRFROMLONG(0);
      l.SetText(i, FromSystemText(static_cast<const char*>(mp2)));
      return MRFROMLONG(1);
    }
    case LM_QUERYITEMTEXT: {
      int i = SHORT1FROMMP(mp1);
      int size = SHORT2FROMMP(mp1);
      char* buf = static_cast<char*>(mp2);
      if (!buf || size <= 0) return MRFROMLONG(0);
      // Emptied before the index is checked, so that a wrong index still leaves a proper string in
      // the buffer.
      buf[0] = '\0';
      if (i >= count) return MRFROMLONG(0);
      std::string t = ToSystemText(l.Text(i));
      // size counts the closing NUL: for "CONNECT" and size 5, four bytes and the NUL are copied
      // and 4 is returned.
      size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
      std::memcpy(buf, t.data(), n);
      buf[n] = '\0';
      return MRFROMLONG(static_cast<intptr_t>(n));
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Picks the widget by class name, then by style bits; nullptr means that no widget stands for the
// class. The parent, where given, owns the widget. No signal is connected yet; that is left to
// ConnectControl, which needs the window's record.
QWidget* CreateControlWidget(const std::string& cls, const char* text, ULONG style, const void* ctlData,
                             QWidget* parent) {
  QString t = FromSystemText(text ? text : "");
  if (cls == WC_BUTTON) {
    ULONG kind = style & BS_PRIMARYSTYLES;
    QString label = MnemonicToQt(text ? text : "");
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX) return new QCheckBox(label, parent);
    if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) return new QRadioButton(label, parent);
    auto* b = new QPushButton(label, parent);
    // With autoDefault on, Qt would let a focused button in a dialog take Enter over from the one
    // marked BS_DEFAULT.
    b->setAutoDefault(false);
    b->setDefault(style & BS_DEFAULT);
    return b;
  }
  if (cls == WC_STATIC) {
    if ((style & SS_PRIMARYSTYLES) == SS_GROUPBOX) return new QGroupBox(MnemonicToQt(text ? text : ""), parent);
    // A bitmap's text names the picture among the program's resources.
    if ((style & SS_PRIMARYSTYLES) == SS_BITMAP) {
      auto* picture = new QLabel(parent);
      picture->setPixmap(QPixmap(t));
      picture->setAlignment(Qt::AlignCenter);
      return picture;
    }
    auto* l = new QLabel(MnemonicToQt(text ? text : ""), parent);
    l->setWordWrap(style & DT_WORDBREAK);
    if (style & DT_WORDBREAK) l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
  }
  if (cls == WC_ENTRYFIELD) {
    auto* e = new QLineEdit(t, parent);
    // Qt cuts text already in the field to the new maximum, so a longer initial text is shortened
    // here.
    e->setMaxLength(TextLimit(ctlData));
    e->setReadOnly(style & ES_READONLY);
    if (style & ES_UNREADABLE) e->setEchoMode(QLineEdit::Password);
    return e;
  }
  if (cls == WC_MLE) {
    auto* m = new QPlainTextEdit(t, parent);
    m->setReadOnly(style & MLS_READONLY);
    m->setLineWrapMode((style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of entering a tab character.
    m->setTabChangesFocus(true);
    if (style & MLS_VSCROLL) m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (style & MLS_HSCROLL) m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
  }
  // This test must stay ahead of the general WC_COMBOBOX one, which would take the simple style as
  // well.
  if (cls == WC_COMBOBOX && (style & CBS_SIMPLE)) {
    auto* c = new SimpleComboBox(parent);
    c->edit()->setMaxLength(TextLimit(ctlData));
    c->edit()->setText(t);
    return c;
  }
  if (cls == WC_COMBOBOX) {
    auto* c = new QComboBox(parent);
    c->setEditable(!(style & CBS_DROPDOWNLIST));
    // Without this, Enter in the entry field would make Qt add the typed text to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    // A drop-down list has no line edit, so neither the limit nor the text applies to it.
    if (c->lineEdit()) {
      c->lineEdit()->setMaxLength(TextLimit(ctlData));
      c->setEditText(t);
      // The entry field keeps what is typed: completing "CONNECT" to a
      // listed "CONNECT*" would make Add and Delete act on another item.
      c->setCompleter(nullptr);
    }
    return c;
  }
  if (cls == WC_LISTBOX) {
    auto* l = new QListWidget(parent);
    if (style & LS_MULTIPLESEL) l->setSelectionMode(QAbstractItemView::MultiSelection);
    return l;
  }
  if (cls == WC_CONTAINER) {
    auto* c = new QTreeWidget(parent);
    c->setRootIsDecorated(false);
    // Qt then takes one row's height for all, so the rows must not differ in height.
    c->setUniformRowHeights(true);
    c->setSelectionMode((style & CCS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    if (style & CCS_READONLY) c->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c->header()->setSectionsMovable(false);
    return c;
  }
  if (cls == WC_NOTEBOOK) return new QTabWidget(parent);
  return nullptr;
}

// Links the widget's signals to messages for its owner. The lambdas hold the handle, not the
// record, which may be gone when a signal comes. The order of the tests matters: a QPushButton is
// also a QAbstractButton and must be caught first, to send WM_COMMAND and not BN_CLICKED.
void ConnectControl(WindowRecord* rec, ULONG) {
  HWND h = rec->handle;
  QWidget* w = rec->widget;
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    // A push button is a command to its owner.
    QObject::connect(b, &QPushButton::clicked, [h] {
      WindowRecord* r = Find(h);
      if (!r) return;
      HWND owner = r->owner ? r->owner : r->parent;
      WinSendMsg(owner, WM_COMMAND, MPFROM2SHORT(r->id, 0), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
  } else if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
    QObject::connect(ab, &QAbstractButton::clicked, [h] { Notify(h, BN_CLICKED); });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // textChanged also fires when the program sets a different text, so an owner that does so
    // while it handles EN_CHANGE is called again.
    QObject::connect(e, &QLineEdit::textChanged, [h] { Notify(h, EN_CHANGE); });
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    QObject::connect(c, &QComboBox::editTextChanged, [h] { Notify(h, CBN_EFCHANGE); });
    // activated comes from the user's choice only, even of the item already chosen; setting the
    // index in code sends no CBN_LBSELECT.
    QObject::connect(c, qOverload<int>(&QComboBox::activated), [h] { Notify(h, CBN_LBSELECT); });
  } else if (auto* sc = dynamic_cast<SimpleComboBox*>(w)) {
    QObject::connect(sc->edit(), &QLineEdit::textChanged, [h] { Notify(h, CBN_EFCHANGE); });
    QObject::connect(sc->list(), &QListWidget::itemClicked, [h] { Notify(h, CBN_LBSELECT); });
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    // This fires for a row changed through LM_SELECTITEM too, so the owner also hears of
    // selections made by the program.
    QObject::connect(l, &QListWidget::currentRowChanged, [h] { Notify(h, LN_SELECT); });
    QObject::connect(l, &QListWidget::itemActivated, [h] { Notify(h, LN_ENTER); });
  } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
    QObject::connect(t, &QTabWidget::currentChanged, [h] { Notify(h, BKN_PAGESELECTED); });
  }
}

// Answers text limit, check and list messages from the widget itself and leaves the rest to
// WinDefWindowProc. A text limit or check message to a widget of another kind ends here with
// nullptr.
MRESULT ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return nullptr;
  QWidget* w = rec->widget;
  switch (msg) {
    case EM_SETTEXTLIMIT: {
      int limit = SHORT1FROMMP(mp1);
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setMaxLength(limit);
        return MRFROMLONG(1);
      }
      // A combination box without an entry field has no text to limit and ends at nullptr.
      if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
        c->lineEdit()->setMaxLength(limit);
        return MRFROMLONG(1);
      }
      if (auto* sc = dynamic_cast<SimpleComboBox*>(w)) {
        sc->edit()->setMaxLength(limit);
        return MRFROMLONG(1);
      }
      return nullptr;
    }
    case BM_QUERYCHECK:
      if (auto* b = qobject_cast<QAbstractButton*>(w)) return MRFROMLONG(b->isChecked() ? 1 : 0);
      return nullptr;
    case BM_SETCHECK:
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        bool was = b->isChecked();
        // setChecked does not emit clicked, so a change made by message sends no BN_CLICKED. The
        // answer is the state before it.
        b->setChecked(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(was ? 1 : 0);
      }
      return nullptr;
    default:
      break;
  }
  auto* simple = dynamic_cast<SimpleComboBox*>(w);
  // A simple combination box is served through its list part, so ListMessage treats it like a list
  // box.
  ListAccess l{simple ? simple->list() : ListOf(w), qobject_cast<QComboBox*>(w)};
  // The test takes in every number between its two ends, so a new list message must lie in that
  // range to reach ListMessage.
  if (l && msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) return ListMessage(l, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace orba::detail
