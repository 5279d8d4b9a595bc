// How the user changes presentation parameters: the Font and Colours items
// of the context menus, their dialogs, and colours and fonts dropped on a
// window.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "pres_param_looks.h"

namespace orba::detail {
namespace {

// Marks a widget (or a frame's system menu) that offers the changes.
const char* const kOffered = "orbaPresParams";

// The actions keep the handle and no pointer, so an item picked after its window has gone finds no
// record and does nothing.
void AddItems(QMenu* menu, HWND target) {
  menu->addAction(MnemonicToQt("~Font..."), [target] { ChooseFontFor(target); });
  menu->addAction(MnemonicToQt("~Colours..."), [target] { ChooseColoursFor(target); });
}

// A font given as text: the form of the stored value, with a face the
// desktop has.
std::optional<orba::FontNameSize> DroppedFont(const QMimeData* mime) {
  if (!mime->hasText()) return std::nullopt;
  std::optional<orba::FontNameSize> font = orba::FontFromText(ToSystemText(mime->text().trimmed()));
  // Ordinary text that parses as no font, or names a family that is not installed, counts as no
  // font, so the drag is left to the widget.
  if (!font || !QFontDatabase::hasFamily(QString::fromStdString(font->face))) return std::nullopt;
  return font;
}

// A text field that is edited takes dropped text as text.
bool TakesText(QWidget* w) {
  // The read-only state is asked once, when the offer is made; a later change to it does not alter
  // what the widget takes.
  if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return !m->isReadOnly();
  return false;
}

// Watches one window's widget (and its viewport, where a scrolling view
// gets its mouse events) for context menus and drops.
class PresParamOffer : public QObject {
 public:
  // The widget is the parent, so the filter lives exactly as long as what it watches. The mark set
  // here is what keeps Offer from adding a second filter when a tree is walked again.
  PresParamOffer(HWND hwnd, QWidget* widget)
      : QObject(widget), hwnd_(hwnd), widget_(widget), fontDrops_(!TakesText(widget)) {
    widget->setProperty(kOffered, true);
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
      area->viewport()->setAcceptDrops(true);
      area->viewport()->installEventFilter(this);
    }
  }

 protected:
  // The watched object is ignored, as widget and viewport are served alike. True ends the event
  // here; false lets the widget handle it as it would without the filter.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ContextMenu:
        // A window with a menu of its own shows that one.
        if (widget_->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
        ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // A refused drag goes on to the widget, so a field that is edited still gets dropped text
        // by its own handling.
        if (!Takes(drag->mimeData())) return false;
        // Copying is forced because after a move the source may remove what was dragged.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Asked again at the drop, since the move events leave no state behind.
        if (!Takes(drop->mimeData())) return false;
        Dropped(drop->mimeData(), drop->modifiers());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Colour data is taken by any widget with an offer, fonts only where text is not edited.
  bool Takes(const QMimeData* mime) const { return mime->hasColor() || (fontDrops_ && DroppedFont(mime)); }

  void Dropped(const QMimeData* mime, Qt::KeyboardModifiers modifiers) {
    // Colour goes before text: data that carries both a colour and its name as text sets a colour
    // and is never tried as a font.
    if (mime->hasColor()) {
      QColor colour = qvariant_cast<QColor>(mime->colorData());
      std::vector<uint8_t> value = orba::ColourValue(colour.rgb());
      // With Ctrl held the drop sets the foreground, otherwise the background.
      ULONG type = (modifiers & Qt::ControlModifier) ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR;
      WinSetPresParam(hwnd_, type, static_cast<ULONG>(value.size()), value.data());
    } else if (std::optional<orba::FontNameSize> font = DroppedFont(mime)) {
      std::optional<std::vector<uint8_t>> value = orba::FontValue(*font);
      if (value) WinSetPresParam(hwnd_, PP_FONTNAMESIZE, static_cast<ULONG>(value->size()), value->data());
    }
  }

  // Fields keep their standard entries, such as copy and paste, above the added ones; other
  // widgets start from an empty menu, which then needs no separator.
  void ShowMenu(const QPoint& at) {
    QMenu* menu = nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(widget_)) menu = e->createStandardContextMenu();
    if (auto* m = qobject_cast<QPlainTextEdit*>(widget_)) menu = m->createStandardContextMenu();
    if (!menu) menu = new QMenu(widget_);
    if (!menu->isEmpty()) menu->addSeparator();
    AddItems(menu, hwnd_);
    // popup returns at once, so the menu must outlive this call; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  }

  HWND hwnd_;
  QWidget* widget_;
  bool fontDrops_;
};

void Offer(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  // Menus and help have no colour kinds and so get no offer, not even for fonts.
  if (!rec || !rec->widget || ShownColourKinds(rec).empty()) return;
  if (auto* frame = qobject_cast<QMdiSubWindow*>(rec->widget.data())) {
    // An inner frame offers the changes in its system menu and gets no filter. The mark sits on
    // the menu, so a menu already extended is not extended twice.
    if (QMenu* menu = frame->systemMenu(); menu && !menu->property(kOffered).toBool()) {
      menu->setProperty(kOffered, true);
      menu->addSeparator();
      AddItems(menu, hwnd);
    }
  } else if (!rec->widget->property(kOffered).toBool()) {
    new PresParamOffer(hwnd, rec->widget);
  }
}

// Can be called again after windows were added: those already marked are passed over and only the
// new ones get an offer.
void OfferTree(HWND hwnd) {
  Offer(hwnd);
  if (WindowRecord* rec = Find(hwnd)) {
    // Walks a copy, so the loop does not depend on the record's list staying unchanged.
    std::vector<HWND> children = rec->children;
    for (HWND child : children) OfferTree(child);
  }
}

QIcon Swatch(const QColor& colour) {
  QPixmap pixmap(24, 14);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

}  // namespace
}  // namespace orba::detail

using namespace orba::detail;

void OfferPresParamChanges(HWND window) { OfferTree(window); }

void AppendPresParamItems(HWND menu, HWND target) {
  // A handle without a widget, or one whose widget is not a popup menu, is ignored. The target
  // need not be related to the menu.
  auto* m = qobject_cast<QMenu*>(WinQueryWidget(menu));
  if (!m) return;
  m->addSeparator();
  AddItems(m, target);
}

// Starts from the font the widget shows, inherited or its own. Returns 0 on cancel, and nothing is
// stored before OK.
BOOL ChooseFontFor(HWND hwnd) {
  QWidget* w = WinQueryWidget(hwnd);
  if (!w) return 0;
  QFontDialog dialog(w->font(), w->window());
  dialog.setWindowTitle(QObject::tr("Font"));
  // exec runs an event loop in which the window can be destroyed, so from here on only the handle
  // is used, never w.
  if (dialog.exec() != QDialog::Accepted || !Find(hwnd)) return 0;
  std::optional<std::vector<uint8_t>> value = FontValueOf(dialog.selectedFont());
  // A font that cannot be written as a parameter value is refused with a beep, and the old one
  // stays.
  if (!value) {
    DosBeep(80, 100);
    return 0;
  }
  return WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(value->size()), value->data());
}

// The buttons only change the map of choices; windows are touched after OK, in one pass over that
// map. Cancel therefore leaves no trace.
BOOL ChooseColoursFor(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  std::vector<ColourKind> kinds = ShownColourKinds(rec);
  if (kinds.empty()) return 0;
  // The colour the window shows now, asked anew: the window may go while
  // a dialog runs (the program ends).
  auto shown = [hwnd](ULONG type) {
    WindowRecord* r = Find(hwnd);
    return r ? ShownColour(r, type) : QColor();
  };

  QDialog dialog(rec->widget->window());
  dialog.setWindowTitle(QObject::tr("Colours"));
  auto* form = new QFormLayout;
  // What the user picked per kind; an invalid colour is the inherited one.
  std::map<ULONG, QColor> chosen;
  for (const ColourKind& kind : kinds) {
    // Only the window's own values are entered; inherited ones start invalid. Pressing OK without
    // a change thus stores the same values again and does not turn an inherited colour into a
    // fixed one.
    chosen[kind.type] = rec->presParams.count(kind.type) ? shown(kind.type) : QColor();
    // The swatch shows the colour in effect, also where the map says inherited.
    auto* pick = new QPushButton(Swatch(shown(kind.type)), QObject::tr("Choose..."));
    pick->setObjectName(QString("pick%1").arg(kind.type));
    auto* reset = new QPushButton(QObject::tr("Default"));
    reset->setObjectName(QString("default%1").arg(kind.type));
    // References to the locals hold because the dialog runs inside this function. The kind's type
    // and name are copied, and so is the button pointer, since they change with each turn of the
    // loop.
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&, type = kind.type, name = kind.name, pick] {
      QColorDialog colours(chosen[type].isValid() ? chosen[type] : shown(type), &dialog);
      colours.setWindowTitle(QObject::tr(name));
      if (colours.exec() != QDialog::Accepted) return;
      chosen[type] = colours.selectedColor();
      pick->setIcon(Swatch(chosen[type]));
    });
    // The empty icon stands for inheriting; the parent's colour takes effect only when the value
    // is removed after OK.
    QObject::connect(reset, &QPushButton::clicked, &dialog, [&chosen, type = kind.type, pick] {
      chosen[type] = QColor();
      pick->setIcon(QIcon());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(pick);
    row->addWidget(reset);
    form->addRow(QObject::tr(kind.name), row);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // rec may point to a record that is gone by now, so the handle is looked up again and rec is not
  // used below.
  if (dialog.exec() != QDialog::Accepted || !Find(hwnd)) return 0;
  // With a foreground picked and the background set to default, this stores the foreground and
  // removes the background. Removing a value that was never there changes nothing.
  for (const auto& [type, colour] : chosen) {
    if (colour.isValid()) {
      std::vector<uint8_t> value = orba::ColourValue(colour.rgb());
      WinSetPresParam(hwnd, type, static_cast<ULONG>(value.size()), value.data());
    } else {
      WinRemovePresParam(hwnd, type);
    }
  }
  return 1;
}
