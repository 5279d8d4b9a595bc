// Presentation parameters on windows: each record keeps its values, the
// widget shows them through its palette and font; saving and restoring walk
// a window and its descendants.
#include "platform/pres_params.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QPushButton>
#include <cstring>
#include <utility>

#include "platform/qt_window.h"
#include "pres_param_looks.h"
#include "window_widgets.h"

namespace orba::detail {
namespace {

// The desktop is no record; its id ends every chain.
constexpr USHORT kDesktopId = 0;

enum class Look {
  kNone,        // menus and help show no parameters
  kText,        // fields, lists, containers, combination boxes
  kPlain,       // texts, check boxes, group boxes, clients, dialogs
  kButton,      // push buttons
  kInnerFrame,  // frames inside the main window: their title bars
};

Look LookOf(const WindowRecord* rec) {
  QWidget* w = rec->widget;
  if (!w || rec->kind == WindowKind::kMenu || rec->kind == WindowKind::kHelp) return Look::kNone;
  if (qobject_cast<QMdiSubWindow*>(w)) return Look::kInnerFrame;
  if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
      qobject_cast<QComboBox*>(w) || dynamic_cast<SimpleComboBox*>(w))
    return Look::kText;
  if (qobject_cast<QPushButton*>(w)) return Look::kButton;
  return Look::kPlain;
}

using Place = std::pair<QPalette::ColorGroup, QPalette::ColorRole>;

struct ShownKind {
  ColourKind kind;
  // Where the colour goes in the widget's palette (for an inner frame: in
  // the palette its title bar is drawn with).
  std::vector<Place> places;
};

std::vector<Place> Enabled(QPalette::ColorRole role) { return {{QPalette::Active, role}, {QPalette::Inactive, role}}; }
std::vector<Place> Disabled(QPalette::ColorRole role) { return {{QPalette::Disabled, role}}; }

const std::vector<ShownKind>& KindsOf(Look look) {
  static const std::vector<ShownKind> none;
  static const std::vector<ShownKind> text = {
      {{PP_FOREGROUNDCOLOR, "Foreground"}, Enabled(QPalette::Text)},
      {{PP_BACKGROUNDCOLOR, "Background"}, Enabled(QPalette::Base)},
      {{PP_HILITEFOREGROUNDCOLOR, "Highlighted foreground"}, Enabled(QPalette::HighlightedText)},
      {{PP_HILITEBACKGROUNDCOLOR, "Highlighted background"}, Enabled(QPalette::Highlight)},
      {{PP_DISABLEDFOREGROUNDCOLOR, "Disabled foreground"}, Disabled(QPalette::Text)},
      {{PP_DISABLEDBACKGROUNDCOLOR, "Disabled background"}, Disabled(QPalette::Base)},
  };
  static const std::vector<ShownKind> plain = {
      {{PP_FOREGROUNDCOLOR, "Foreground"}, Enabled(QPalette::WindowText)},
      {{PP_BACKGROUNDCOLOR, "Background"}, Enabled(QPalette::Window)},
      {{PP_DISABLEDFOREGROUNDCOLOR, "Disabled foreground"}, Disabled(QPalette::WindowText)},
      {{PP_DISABLEDBACKGROUNDCOLOR, "Disabled background"}, Disabled(QPalette::Window)},
  };
  static const std::vector<ShownKind> button = {
      {{PP_FOREGROUNDCOLOR, "Foreground"}, Enabled(QPalette::ButtonText)},
      {{PP_BACKGROUNDCOLOR, "Background"}, Enabled(QPalette::Button)},
      {{PP_DISABLEDFOREGROUNDCOLOR, "Disabled foreground"}, Disabled(QPalette::ButtonText)},
      {{PP_DISABLEDBACKGROUNDCOLOR, "Disabled background"}, Disabled(QPalette::Button)},
  };
  // A title bar is drawn active in the highlight colour, inactive in the
  // inactive dark or window colour, as the style chooses.
  static const std::vector<ShownKind> frame = {
      {{PP_ACTIVECOLOR, "Active title"}, {{QPalette::Active, QPalette::Highlight}}},
      {{PP_INACTIVECOLOR, "Inactive title"}, {{QPalette::Inactive, QPalette::Dark}, {QPalette::Inactive, QPalette::Window}}},
  };
  switch (look) {
    case Look::kText:
      return text;
    case Look::kPlain:
      return plain;
    case Look::kButton:
      return button;
    case Look::kInnerFrame:
      return frame;
    case Look::kNone:
      break;
  }
  return none;
}

const ShownKind* ShownKindOf(const WindowRecord* rec, ULONG type) {
  for (const ShownKind& k : KindsOf(LookOf(rec)))
    if (k.kind.type == type) return &k;
  return nullptr;
}

// The record's colours of a look, put into a palette.
void PutColours(const WindowRecord* rec, Look look, QPalette* palette) {
  for (const ShownKind& k : KindsOf(look)) {
    auto value = rec->presParams.find(k.kind.type);
    if (value == rec->presParams.end()) continue;
    QColor colour = QColor::fromRgb(*orba::ColourFromValue(value->second));
    for (const auto& [group, role] : k.places) palette->setColor(group, role, colour);
  }
}

// Draws the title bars of one inner frame in the frame's own colours.  Its
// palette cannot hold them: the children would take them too (a title
// colour would become the selection colour of the frame's fields).
class TitleBarStyle : public QProxyStyle {
 public:
  explicit TitleBarStyle(QWidget* frame) { setParent(frame); }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
    const WindowRecord* rec = Find(WinHandleOf(widget));
    if (control != CC_TitleBar || !bar || !rec) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    QStyleOptionTitleBar own(*bar);
    PutColours(rec, Look::kInnerFrame, &own.palette);
    QProxyStyle::drawComplexControl(control, &own, painter, widget);
  }
};

}  // namespace

std::vector<ColourKind> ShownColourKinds(const WindowRecord* rec) {
  std::vector<ColourKind> kinds;
  for (const ShownKind& k : KindsOf(LookOf(rec))) kinds.push_back(k.kind);
  return kinds;
}

QColor ShownColour(const WindowRecord* rec, ULONG type) {
  const ShownKind* k = ShownKindOf(rec, type);
  if (!k || !rec->widget) return {};
  QPalette palette = rec->widget->palette();
  PutColours(rec, LookOf(rec), &palette);
  return palette.color(k->places.front().first, k->places.front().second);
}

void ShowPresParams(WindowRecord* rec) {
  QWidget* w = rec->widget;
  if (!w) return;
  Look look = LookOf(rec);
  if (look == Look::kInnerFrame) {
    if (!dynamic_cast<TitleBarStyle*>(w->style())) w->setStyle(new TitleBarStyle(w));
    w->update();
  } else {
    // A palette with only the record's colours set: every other colour is
    // the parent's, and removing a value gives the parent's back.
    QPalette palette;
    PutColours(rec, look, &palette);
    w->setPalette(palette);
    // A plain child paints its background only when asked to.
    if (look == Look::kPlain && !w->isWindow()) w->setAutoFillBackground(rec->presParams.count(PP_BACKGROUNDCOLOR));
  }
  auto font = rec->presParams.find(PP_FONTNAMESIZE);
  w->setFont(font == rec->presParams.end() ? QFont() : FontOf(*orba::FontFromValue(font->second)));
}

std::optional<std::vector<uint8_t>> FontValueOf(const QFont& font) {
  orba::FontNameSize f;
  f.points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  f.face = font.family().toStdString();
  f.bold = font.weight() >= QFont::DemiBold;
  f.italic = font.italic();
  f.underscore = font.underline();
  f.strikeout = font.strikeOut();
  return orba::FontValue(f);
}

QFont FontOf(const orba::FontNameSize& f) {
  QFont font(QString::fromStdString(f.face), f.points);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underscore);
  font.setStrikeOut(f.strikeout);
  return font;
}

}  // namespace orba::detail

using namespace orba::detail;

BOOL WinSetPresParam(HWND hwnd, ULONG type, ULONG cb, const void* value) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || (cb != 0 && !value)) return 0;
  std::span<const uint8_t> bytes(static_cast<const uint8_t*>(value), cb);
  if (!orba::IsValidPresParamValue(type, bytes)) return 0;
  rec->presParams[type].assign(bytes.begin(), bytes.end());
  ShowPresParams(rec);
  return 1;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG type1, ULONG type2, ULONG* foundType, ULONG cb, void* buffer,
                        ULONG options) {
  for (WindowRecord* rec = Find(hwnd); rec; rec = (options & QPF_NOINHERIT) ? nullptr : Find(rec->parent)) {
    for (ULONG type : {type1, type2}) {
      auto value = type == 0 ? rec->presParams.end() : rec->presParams.find(type);
      if (value == rec->presParams.end()) continue;
      size_t n = buffer ? std::min<size_t>(cb, value->second.size()) : 0;
      if (n > 0) std::memcpy(buffer, value->second.data(), n);
      if (foundType) *foundType = type;
      return static_cast<ULONG>(n);
    }
  }
  return 0;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG type) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || rec->presParams.erase(type) == 0) return 0;
  ShowPresParams(rec);
  return 1;
}

orba::WindowIds WindowIdChain(HWND hwnd) {
  orba::WindowIds ids;
  for (WindowRecord* rec = Find(hwnd); rec; rec = Find(rec->parent)) ids.push_back(rec->id);
  ids.push_back(kDesktopId);
  return ids;
}

void SavePresParams(HWND hwnd, std::vector<uint8_t>* store) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return;
  orba::PresParams params;
  for (ULONG type : kSavedPresParamTypes) {
    uint8_t value[orba::kMaxPresParamValue];
    ULONG n = WinQueryPresParam(hwnd, type, 0, nullptr, sizeof value, value, QPF_NOINHERIT);
    if (n > 0) params.push_back({type, std::vector<uint8_t>(value, value + n)});
  }
  orba::PutPresParams(store, WindowIdChain(hwnd), params);
  std::vector<HWND> children = rec->children;
  for (HWND child : children) SavePresParams(child, store);
}

void RestorePresParams(HWND hwnd, std::span<const uint8_t> store) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return;
  if (std::optional<orba::PresParams> params = orba::FindPresParams(store, WindowIdChain(hwnd)))
    for (const orba::PresParam& p : *params)
      WinSetPresParam(hwnd, p.type, static_cast<ULONG>(p.value.size()), p.value.data());
  std::vector<HWND> children = rec->children;
  for (HWND child : children) RestorePresParams(child, store);
}

