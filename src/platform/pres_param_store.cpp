/*
 * Keeps the fonts, colours and other parameters of windows in one byte block: a chain of records
 * closed by a 16-bit 0, with zeroed free room behind it. A record holds its length, the offset of
 * its parameters, the window's ids and then each parameter's type, length and value, low byte
 * first. Reading goes through WalkRecords and ReadRecord, which stop at the first record that does
 * not check out. PutPresParams rebuilds the block from the records the walk reached.
 */
#include "platform/pres_param_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace orba {
namespace {

constexpr size_t kRecordHead = 4;   // length and offset
constexpr size_t kEntryHead = 8;    // type and value length
constexpr size_t kMaxRecordLength = 0xFFFF;
constexpr int kMaxFontPoints = 999;

// The caller makes sure that two bytes lie at `at`; nothing is checked here.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Record {
  // Covers the whole record, these two bytes included, so the next record starts at `at` + length.
  size_t length = 0;
  WindowIds ids;
  PresParams params;
};

// The record at `at`, read whole or not at all: its lengths must add up
// exactly and every value must be one a window can take.
std::optional<Record> ReadRecord(std::span<const uint8_t> store, size_t at) {
  if (store.size() - at < kRecordHead) return std::nullopt;
  Record r;
  r.length = Get16(store, at);
  size_t offset = Get16(store, at + 2);
  // At least one id and the parameter count; everything inside the block.
  if (offset < kRecordHead + 2 || offset % 2 != 0 || r.length < offset + 4 || r.length > store.size() - at)
    return std::nullopt;
  // An even offset leaves whole 16-bit ids between the head and the parameter count: offset 8
  // gives two.
  for (size_t i = at + kRecordHead; i < at + offset; i += 2) r.ids.push_back(Get16(store, i));
  size_t paramBytes = Get32(store, at + offset);
  // The parameters must fill the rest of the record exactly. With one id and one 4-byte colour,
  // offset is 6 and length 22, so 22 - 6 - 4 = 12, which is the entry head of 8 and the value of
  // 4.
  if (paramBytes != r.length - offset - 4) return std::nullopt;
  size_t p = at + offset + 4, end = at + r.length;
  while (p < end) {
    if (end - p < kEntryHead) return std::nullopt;
    ULONG type = Get32(store, p);
    size_t length = Get32(store, p + 4);
    p += kEntryHead;
    // Compared with what is left, not added to p, so that a huge length cannot wrap round.
    if (length > end - p) return std::nullopt;
    std::span<const uint8_t> value = store.subspan(p, length);
    if (!IsValidPresParamValue(type, value)) return std::nullopt;
    r.params.push_back({type, std::vector<uint8_t>(value.begin(), value.end())});
    p += length;
  }
  return r;
}

// Walks the whole records from the start: where the chain ends (the offset
// of its ending 0, or of the first record that is damaged or passes the
// limit), and whether it ends well (the 0 lies inside the block).
struct Walk {
  size_t end = 0;
  bool ended = false;
};

Walk WalkRecords(std::span<const uint8_t> store, size_t limit,
                 const std::function<bool(size_t at, const Record&)>& visit = {}) {
  Walk w;
  while (store.size() - w.end >= 2) {
    if (Get16(store, w.end) == 0) {
      w.ended = w.end + 2 <= limit;
      return w;
    }
    std::optional<Record> r = ReadRecord(store, w.end);
    // The 2 keeps room within the limit for the 0 that must follow the record.
    if (!r || w.end + r->length + 2 > limit) return w;
    // A visitor that returns true ends the walk early; `ended` then stays false.
    if (visit && visit(w.end, *r)) return w;
    w.end += r->length;
  }
  // Fewer than two bytes are left, so the block ran out without its ending 0.
  return w;
}

// Writes the layout that ReadRecord reads, which needs at least one id. The 16-bit length wraps
// for a record over 65535 bytes, so the caller must check the size of the result, as PutPresParams
// does.
std::vector<uint8_t> BuildRecord(const WindowIds& ids, const PresParams& params) {
  std::vector<uint8_t> r;
  size_t offset = kRecordHead + 2 * ids.size();
  size_t paramBytes = 0;
  for (const PresParam& p : params) paramBytes += kEntryHead + p.value.size();
  Put16(&r, static_cast<uint16_t>(offset + 4 + paramBytes));
  Put16(&r, static_cast<uint16_t>(offset));
  for (USHORT id : ids) Put16(&r, id);
  Put32(&r, static_cast<uint32_t>(paramBytes));
  for (const PresParam& p : params) {
    Put32(&r, p.type);
    Put32(&r, static_cast<uint32_t>(p.value.size()));
    r.insert(r.end(), p.value.begin(), p.value.end());
  }
  return r;
}

// The order must match the flag arrays in FontAttribute and FontValue, which are paired with these
// names by index.
constexpr const char* kFontAttributes[] = {"Bold", "Italic", "Underscore", "Strikeout"};

bool* FontAttribute(FontNameSize* font, std::string_view name) {
  bool* flags[] = {&font->bold, &font->italic, &font->underscore, &font->strikeout};
  for (size_t i = 0; i < std::size(kFontAttributes); ++i)
    if (name == kFontAttributes[i]) return flags[i];
  return nullptr;
}

}  // namespace

// Every saved type but the font counts as a colour, so a type added to kSavedPresParamTypes is at
// once held to the colour format.
bool IsColourPresParam(ULONG type) { return type != PP_FONTNAMESIZE && std::ranges::count(kSavedPresParamTypes, type); }

bool IsValidPresParamValue(ULONG type, std::span<const uint8_t> value) {
  if (value.size() > kMaxPresParamValue) return false;
  if (type == PP_FONTNAMESIZE) return FontFromValue(value).has_value();
  if (IsColourPresParam(type)) return ColourFromValue(value).has_value();
  // Types that are not among the saved ones may hold anything up to the size limit.
  return true;
}

// The 2 stands for the ending 0, counted even where the chain breaks off without one; an empty
// block gives 2.
size_t UsedPresParamBytes(std::span<const uint8_t> store, size_t limit) { return WalkRecords(store, limit).end + 2; }

bool IsValidPresParamStore(std::span<const uint8_t> store) { return WalkRecords(store, SIZE_MAX).ended; }

std::optional<PresParams> FindPresParams(std::span<const uint8_t> store, const WindowIds& ids) {
  std::optional<PresParams> found;
  WalkRecords(store, SIZE_MAX, [&](size_t, const Record& r) {
    // The ids must match in number and order; the first such record is taken.
    if (r.ids != ids) return false;
    found = r.params;
    return true;
  });
  return found;
}

// Empty params remove the window's record. Whatever lies behind a damaged record is not carried
// over, as the walk does not reach it.
void PutPresParams(std::vector<uint8_t>* store, const WindowIds& ids, const PresParams& params) {
  // The records that stay, in their order; the window's own goes (every
  // one, should a profile from elsewhere hold it twice).
  std::vector<uint8_t> kept;
  WalkRecords(*store, SIZE_MAX, [&](size_t at, const Record& r) {
    if (r.ids != ids)
      kept.insert(kept.end(), store->begin() + static_cast<std::ptrdiff_t>(at),
                  store->begin() + static_cast<std::ptrdiff_t>(at + r.length));
    return false;
  });
  std::vector<uint8_t> record;
  if (!params.empty()) record = BuildRecord(ids, params);
  // A record whose length does not fit the 16-bit field is not stored.
  if (record.size() > kMaxRecordLength) record.clear();
  // Room is judged from the kept records and the ending 0, before the new record goes in. Only
  // storing a record adds kPresParamGrowth; removing one does not.
  size_t used = kept.size() + 2;
  size_t capacity = store->size();
  if (!record.empty() && (capacity < used || capacity - used < kPresParamRoomForRecord))
    capacity = used + kPresParamGrowth;
  kept.insert(kept.end(), record.begin(), record.end());
  kept.resize(std::max(capacity, kept.size() + 2), 0);  // the ending 0 and the free room
  *store = std::move(kept);
}

std::vector<uint8_t> ColourValue(uint32_t rgb) {
  std::vector<uint8_t> v;
  // The top byte stays 0, as ColourFromValue demands: 0x123456 is stored as 56 34 12 00.
  Put32(&v, rgb & 0xFFFFFF);
  return v;
}

std::optional<uint32_t> ColourFromValue(std::span<const uint8_t> value) {
  if (value.size() != 4 || value[3] != 0) return std::nullopt;
  return Get32(value, 0);
}

std::optional<std::vector<uint8_t>> FontValue(const FontNameSize& font) {
  if (font.points <= 0 || font.points > kMaxFontPoints || font.face.empty()) return std::nullopt;
  // 12 points, the face "Helv", bold and italic give "12.Helv.Bold.Italic" and a closing NUL.
  std::string text = std::to_string(font.points) + "." + font.face;
  const bool flags[] = {font.bold, font.italic, font.underscore, font.strikeout};
  for (size_t i = 0; i < std::size(kFontAttributes); ++i)
    if (flags[i]) text += std::string(".") + kFontAttributes[i];
  std::vector<uint8_t> value(text.begin(), text.end());
  value.push_back(0);
  // A face that ends like an attribute would not read back as itself.
  std::optional<FontNameSize> back = FontFromValue(value);
  // A face named "Helv.Bold" is refused: "10.Helv.Bold" reads back as "Helv" with bold set.
  if (value.size() > kMaxPresParamValue || !back || back->face != font.face) return std::nullopt;
  return value;
}

std::optional<FontNameSize> FontFromValue(std::span<const uint8_t> value) {
  // Only the last NUL is taken off; one inside the text fails in FontFromText as a control
  // character.
  if (value.empty() || value.back() != 0) return std::nullopt;
  return FontFromText(std::string_view(reinterpret_cast<const char*>(value.data()), value.size() - 1));
}

std::optional<FontNameSize> FontFromText(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  size_t dot = text.find('.');
  // The dot must follow one to three characters, which keeps the points within kMaxFontPoints.
  if (dot == 0 || dot == std::string_view::npos || dot > 3) return std::nullopt;
  FontNameSize font;
  for (size_t i = 0; i < dot; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    font.points = font.points * 10 + (text[i] - '0');
  }
  if (font.points == 0) return std::nullopt;
  std::string_view face = text.substr(dot + 1);
  // Attributes come after the face, each after a dot of its own.
  for (size_t last = face.rfind('.'); last != std::string_view::npos; last = face.rfind('.')) {
    // Attributes are peeled off from the end: "10.Courier.Bold.Italic" sets italic, then bold, and
    // leaves "Courier". The first part that is no attribute ends the search, so other dots stay in
    // the face.
    bool* flag = FontAttribute(&font, face.substr(last + 1));
    if (!flag) break;
    *flag = true;
    face = face.substr(0, last);
  }
  // "10..Bold" ends here, as nothing is left once the attribute is off.
  if (face.empty()) return std::nullopt;
  font.face = std::string(face);
  return font;
}

}  // namespace orba
