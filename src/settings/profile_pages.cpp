/*
 * Turns the entries of the port and profile tables into editable page values and back, and edits
 * the lists on those pages. Reading a record gives strings and sorted vectors; writing back cuts
 * texts to their limits, parses the numbers and changes an existing entry in place. The list
 * commands touch only the page, so a record sees their effect once the page is written back. Modem
 * and ISDN profiles share one pair of templates for port codes and modem types.
 */
#include "settings/profile_pages.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cctype>
#include <cstring>

#include "fido/node_record.h"
#include "platform/fixed_text.h"
#include "settings/page_text.h"

namespace orba::settings {

// The first baud rate and the first data-bits choice also stand in for a stored 0 when
// ComPortToPage fills the page.
const std::vector<std::string> kBaudRates = {"2400", "4800", "9600", "19200", "38400", "57600"};
const std::vector<std::string> kDataBits = {"8", "7", "6", "5"};
// ComPortToPage indexes this list with the stored parity, and PageToComPort spells out the same
// mapping, so the order cannot change on its own.
const std::vector<std::string> kParities = {"N", "O", "E", "1", "0"};
// Unlike the parities, the index here is not the stored value: the record holds 0 for "1", 1 for
// "X" and 2 for "2".
const std::vector<std::string> kStopBits = {"1", "2", "X"};

namespace {

constexpr const char* kVirtualModemDevice = "TCP";

const char* const kSerialPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};

// Natural order of device names: the prefix as text, then the number.
bool DeviceBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    std::string number = s.substr(digits);
    // Comparing the length of the number before its digits gives numeric order without a
    // conversion that could overflow: for ttyS2 and ttyS10 the lengths 1 and 2 decide. Names with
    // different prefixes never get that far.
    return std::make_tuple(s.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

bool IsSerialName(const char* name) {
  for (const char* prefix : kSerialPrefixes) {
    size_t n = std::strlen(prefix);
    // A bare prefix such as "ttyS" is passed over here, since the digit test below would accept an
    // empty rest.
    if (std::strncmp(name, prefix, n) != 0 || name[n] == '\0') continue;
    if (std::all_of(name + n, name + std::strlen(name), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return true;
  }
  return false;
}

// A list of texts of a record (fixed-width slots) up to its first empty one.
template <size_t Width>
std::vector<std::string> SortedTexts(const char (*slots)[Width], size_t count) {
  std::vector<std::string> list;
  // Inserting in order means the page does not depend on how the record was sorted; equal texts
  // are kept.
  for (size_t i = 0; i < count && slots[i][0] != '\0'; ++i) InsertAscending(&list, std::string(FieldText(slots[i])));
  return list;
}

// The list back into the slots, in list order; a shorter list ends with an
// empty text and leaves the slots after it as they are.
template <size_t Width>
void StoreTexts(const std::vector<std::string>& list, char (*slots)[Width], size_t count, size_t limit) {
  size_t n = std::min(list.size(), count);
  for (size_t i = 0; i < n; ++i) CopyText(slots[i], Cut(list[i], limit));
  // A list that fills the slots gets no empty text after it, which is why SortedTexts also stops
  // at the slot count.
  if (n < count) slots[n][0] = '\0';
}

// The remainder keeps a typed type below the end mark of 256: 260 becomes "4".
std::string ModemTypeText(uint32_t value) { return std::to_string(value % 256); }

// The modem types are copied out of and into the packed records, which
// cannot hand out references to their 16-bit slots.
using ModemTypes = std::array<int16_t, kModemTypeSlots>;

template <typename Profile>
QualifyPage QualifyToPage(const Profile& e) {
  QualifyPage q;
  q.portCodes = SortedTexts(e.portCodes, kMaxPortCodes);
  ModemTypes types;
  std::memcpy(types.data(), e.modemTypes, sizeof e.modemTypes);
  // A value of 256 or more ends the list, and so does the last slot. Negative values lie below the
  // mark and are listed with their sign.
  for (int i = 0; i < kModemTypeSlots && types[i] < kModemTypesEnd; ++i) {
    std::string text = std::to_string(types[i]);
    // Repeated types are shown once, matching AddModemType, which refuses duplicates.
    if (FindExact(q.modemTypes, text) < 0) InsertAscending(&q.modemTypes, text);
  }
  return q;
}

template <typename Profile>
void PageToQualify(const QualifyPage& q, Profile* e) {
  StoreTexts(q.portCodes, e->portCodes, kMaxPortCodes, kPortCodeLimit);
  ModemTypes types;
  // The old slots are loaded first so that those behind the new end mark go back unchanged.
  std::memcpy(types.data(), e->modemTypes, sizeof e->modemTypes);
  // At most 19 types are stored, so that a slot is left for the end mark.
  size_t n = std::min<size_t>(q.modemTypes.size(), kStoredModemTypes);
  // std::stoi throws on text that is no number, so the list must hold only numbers; QualifyToPage
  // and AddModemType put nothing else in it.
  for (size_t i = 0; i < n; ++i) types[i] = static_cast<int16_t>(std::stoi(q.modemTypes[i]));
  types[n] = kModemTypesEnd;
  std::memcpy(e->modemTypes, types.data(), sizeof e->modemTypes);
}

// The callers pass the text already cut, so the test for duplicates compares what would be stored:
// two port codes that differ only beyond the limit count as one.
bool AddTo(std::vector<std::string>* list, std::string text, size_t capacity, bool unique) {
  if (text.empty() || list->size() >= capacity || (unique && FindExact(*list, text) >= 0)) return false;
  InsertAscending(list, std::move(text));
  return true;
}

// Removes one item per call, so a result entered twice has to be deleted twice.
bool DeleteFrom(std::vector<std::string>* list, const std::string& text) {
  int at = FindExact(*list, text);
  if (at < 0) return false;
  list->erase(list->begin() + at);
  return true;
}

}  // namespace

std::vector<std::string> SerialDevices(const std::string& devDir) {
  std::vector<std::string> devices;
  // A directory that cannot be opened is no error; the list then holds just the virtual modem.
  if (DIR* dir = opendir(devDir.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string path = devDir + "/" + e->d_name;
      // The limit applies to the whole path, as that is what the device field stores:
      // "/dev/ttyUSB0" takes 12 of the 19 bytes.
      if (IsSerialName(e->d_name) && path.size() <= kDeviceLimit) devices.push_back(path);
    }
    closedir(dir);
  }
  std::sort(devices.begin(), devices.end(), DeviceBefore);
  // Added after the sort, so that it stays last.
  devices.push_back("TCP");
  return devices;
}

// ---- COM port ----------------------------------------------------------------

ComPortPage ComPortToPage(const PortEntry& e) {
  const PortSettings& s = e.settings;
  ComPortPage p;
  p.device = FieldText(e.device);
  // A baud rate of 0 counts as not set and shows as "2400"; writing the page back then stores
  // 2400.
  p.baud = s.baudRate != 0 ? UnsignedText(s.baudRate) : kBaudRates[0];
  p.dataBits = s.dataBits != 0 ? UnsignedText(s.dataBits) : kDataBits[0];
  // The bounds check keeps an unknown stored parity from indexing past the list; the field is left
  // blank.
  p.parity = s.parity < kParities.size() ? kParities[s.parity] : "";
  p.stopBits = s.stopBits == 0 ? "1" : s.stopBits == 1 ? "X" : s.stopBits == 2 ? "2" : "";
  p.flags[0] = HexByteText(s.fbCtlHndShake);
  p.flags[1] = HexByteText(s.fbFlowReplace);
  p.flags[2] = HexByteText(s.fbTimeout);
  p.codename = FieldText(e.codename);
  return p;
}

void PageToComPort(const ComPortPage& p, PortEntry* e) {
  PortSettings& s = e->settings;
  CopyText(e->device, Cut(p.device, kDeviceLimit));
  s.baudRate = ReadUnsigned(p.baud);
  s.dataBits = static_cast<uint8_t>(ReadUnsigned(p.dataBits));
  char parity = p.parity.empty() ? '\0' : p.parity[0];
  // Only the first character counts. Anything but N, O, E or 1, an empty text included, is stored
  // as 4, the value behind "0".
  s.parity = parity == 'N' ? 0 : parity == 'O' ? 1 : parity == 'E' ? 2 : parity == '1' ? 3 : 4;
  // Any text other than "1" or "2" is stored as 1, which is one and a half stop bits.
  s.stopBits = p.stopBits == "1" ? 0 : p.stopBits == "2" ? 2 : 1;
  s.fbCtlHndShake = ReadHexByte(p.flags[0]);
  s.fbFlowReplace = ReadHexByte(p.flags[1]);
  s.fbTimeout = ReadHexByte(p.flags[2]);
  CopyText(e->codename, Cut(p.codename, kCodenameLimit));
}

void NewComPort(PortEntry* e) {
  CopyText(e->device, kVirtualModemDevice);
  CopyText(e->codename, kVirtualModemDevice);
  e->settings.baudRate = 38400;
  e->settings.dataBits = 8;
  e->settings.parity = 0;
  e->settings.stopBits = 0;
  e->settings.fbCtlHndShake = 0x09;  // DTR on, CTS output handshake
  e->settings.fbFlowReplace = 0xA0;  // RTS input handshake, full duplex
  e->settings.fbTimeout = 0x02;      // normal read time-out
  // Counted in hundredths of a second, so 6000 is 60 s.
  e->settings.usWriteTimeout = 6000;
  e->settings.usReadTimeout = 0;
  e->settings.bErrorReplacementChar = 0;
  e->settings.bBreakReplacementChar = 0;
  e->settings.bXONChar = 0x11;
  e->settings.bXOFFChar = 0x13;
}

// ---- ISDN port ------------------------------------------------------------------

IsdnPortPage IsdnPortToPage(const IsdnPortEntry& e) {
  // The values are matched to the page's fields by position, and as all are strings the compiler
  // would not notice two that changed places.
  return {UnsignedText(e.maxMessages), UnsignedText(e.maxB2Connections), UnsignedText(e.maxB2Blocks),
          UnsignedText(e.maxB2BlockLen), std::string(FieldText(e.codename))};
}

void PageToIsdnPort(const IsdnPortPage& p, IsdnPortEntry* e) {
  e->maxMessages = ReadUnsigned(p.maxMessages);
  e->maxB2Connections = ReadUnsigned(p.maxB2Connections);
  e->maxB2Blocks = ReadUnsigned(p.maxB2Blocks);
  e->maxB2BlockLen = ReadUnsigned(p.maxB2BlockLen);
  CopyText(e->codename, Cut(p.codename, kCodenameLimit));
}

// ---- Results and Qualify ------------------------------------------------------------

std::string ResultListText(ResultKind kind, const std::vector<std::string>& entries) {
  // Indexed by ResultKind, so the texts must stay in the order of the enum.
  static const char* const kMeanings[kResultKinds] = {
      "A modem line in this list is a connect: the dial ends and the session goes on.",
      "A modem line in this list is a failure: the dial ends and the node is called again after the dial "
      "interval.",
      "A modem line in this list is shown and passed over; the echo of the commands and OK belong here, as "
      "a line in no list ends the dial.",
  };
  // An enum variable can hold a value outside the named kinds, so this is checked before the array
  // is indexed.
  if (kind < 0 || kind >= kResultKinds) return {};
  std::string text = std::string(kMeanings[kind]) +
                     " An entry matches the line equal to it (case counts); an entry that ends in * matches every "
                     "line that begins with the rest, such as CONNECT* for CONNECT 38400.\n\n";
  if (entries.empty()) return text + "The list is empty.";
  text += "In the list:";
  for (const std::string& e : entries) text += "  " + e;
  return text;
}

bool AddResult(ResultsPage* page, ResultKind kind, std::string_view text) {
  // Duplicates are let in here, unlike for port codes and modem types.
  return AddTo(&page->lists[kind], Cut(text, kResultLimit), kMaxResults, /*unique=*/false);
}

bool DeleteResult(ResultsPage* page, ResultKind kind, std::string_view text) {
  // Cut the same way as in AddResult, so that an overlong text still finds the entry it was stored
  // as.
  return DeleteFrom(&page->lists[kind], Cut(text, kResultLimit));
}

bool AddPortCode(QualifyPage* page, std::string_view text) {
  return AddTo(&page->portCodes, Cut(text, kPortCodeLimit), kMaxPortCodes, /*unique=*/true);
}

bool DeletePortCode(QualifyPage* page, std::string_view text) {
  return DeleteFrom(&page->portCodes, Cut(text, kPortCodeLimit));
}

bool AddModemType(QualifyPage* page, std::string_view text) {
  std::optional<uint32_t> value = ParseDecimal(text);
  if (!value) return false;
  // The remainder is taken before the search for duplicates: 300 becomes "44" and is refused if 44
  // is already listed.
  return AddTo(&page->modemTypes, ModemTypeText(*value), kStoredModemTypes, /*unique=*/true);
}

bool DeleteModemType(QualifyPage* page, std::string_view text) {
  // A stored profile may list negative types; picked from the list, they
  // can be deleted too.
  bool negative = !text.empty() && text[0] == '-';
  std::optional<uint32_t> value = ParseDecimal(negative ? text.substr(1) : text);
  if (!value) return false;
  std::string item = negative ? "-" + ModemTypeText(*value) : ModemTypeText(*value);
  // "-0" and "-256" both come out as "-0", while the list spells zero as "0".
  return DeleteFrom(&page->modemTypes, item == "-0" ? "0" : item);
}

// ---- Modem and ISDN profiles ----------------------------------------------------------

void NewModem(ModemProfile* e) {
  CopyText(e->init, "ATZ|~~");
  CopyText(e->dialPrefix, "ATDT");
  CopyText(e->dialSuffix, "|");
  // The result texts are given without their order mattering, since SortedTexts sorts them on the
  // way to the page.
  StoreTexts(std::vector<std::string>{"CONNECT*"}, e->positiveResults, kMaxResults, kResultLimit);
  StoreTexts(std::vector<std::string>{"BUSY", "ERROR", "NO ANSWER", "NO CARRIER", "NO DIALTONE"}, e->negativeResults,
             kMaxResults, kResultLimit);
  // "AT*" takes in the echo of both ATZ and ATDT with its number.
  StoreTexts(std::vector<std::string>{"AT*", "OK", "RINGING"}, e->otherResults, kMaxResults, kResultLimit);
  e->dialTimeout = 60;
  e->dialInterval = 120;
  e->maxRedial = 5;
  // Just the first slot is written; the list ends after it because a new entry starts zeroed.
  CopyText(e->portCodes[0], kVirtualModemDevice);
  e->modemTypes[0] = kTcpNodeModemType;
  // The mark is needed because 0 is a valid modem type: zeroed slots would otherwise be read as
  // entries.
  e->modemTypes[1] = kModemTypesEnd;
}

// Without the mark, a zeroed profile would list modem type 0 instead of nothing.
void NewIsdn(IsdnProfile* e) { e->modemTypes[0] = kModemTypesEnd; }

ModemPage ModemToPage(const ModemProfile& e) {
  ModemPage p;
  p.init = FieldText(e.init);
  p.dialPrefix = FieldText(e.dialPrefix);
  p.dialSuffix = FieldText(e.dialSuffix);
  p.maxRedial = UnsignedText(e.maxRedial);
  p.dialTimeout = UnsignedText(e.dialTimeout);
  // The signed interval goes through its unsigned form and back unchanged: -1 shows as 65535, and
  // PageToModem turns that into -1 again.
  p.dialInterval = UnsignedText(static_cast<uint16_t>(e.dialInterval));
  p.results.lists[kPositive] = SortedTexts(e.positiveResults, kMaxResults);
  p.results.lists[kNegative] = SortedTexts(e.negativeResults, kMaxResults);
  p.results.lists[kIndifferent] = SortedTexts(e.otherResults, kMaxResults);
  p.qualify = QualifyToPage(e);
  return p;
}

void PageToModem(const ModemPage& p, ModemProfile* e) {
  CopyText(e->init, Cut(p.init, kInitLimit));
  CopyText(e->dialPrefix, Cut(p.dialPrefix, kDialPrefixLimit));
  CopyText(e->dialSuffix, Cut(p.dialSuffix, kDialSuffixLimit));
  e->maxRedial = ReadUnsigned(p.maxRedial);
  e->dialTimeout = ReadUnsigned(p.dialTimeout);
  e->dialInterval = static_cast<int16_t>(ReadUnsigned(p.dialInterval));
  StoreTexts(p.results.lists[kPositive], e->positiveResults, kMaxResults, kResultLimit);
  StoreTexts(p.results.lists[kNegative], e->negativeResults, kMaxResults, kResultLimit);
  StoreTexts(p.results.lists[kIndifferent], e->otherResults, kMaxResults, kResultLimit);
  // Slots beyond the end of the port codes and modem types keep their old contents.
  PageToQualify(p.qualify, e);
}

namespace {
// The ISDN profile's unsigned numbers in the page's field order; the last
// field, the signed dial interval, is shown as unsigned too.
uint16_t IsdnProfile::* const kIsdnFields[kIsdnNumbers - 1] = {
    &IsdnProfile::bChannel,   &IsdnProfile::infoMask,   &IsdnProfile::service,    &IsdnProfile::addService,
    &IsdnProfile::b2Protocol, &IsdnProfile::b2Frames,   &IsdnProfile::b2AddressA, &IsdnProfile::b2AddressB,
    &IsdnProfile::b2Modulo,   &IsdnProfile::b2WindowSize, &IsdnProfile::b3Protocol, &IsdnProfile::maxRedial,
    &IsdnProfile::dialTimeout};
}  // namespace

IsdnPage IsdnToPage(const IsdnProfile& e) {
  IsdnPage p;
  // The table covers the first thirteen numbers. The dial interval is signed, so a pointer to it
  // does not fit the table's type and it is handled on its own.
  for (int i = 0; i < kIsdnNumbers - 1; ++i) p.numbers[i] = UnsignedText(e.*kIsdnFields[i]);
  p.numbers[kIsdnNumbers - 1] = UnsignedText(static_cast<uint16_t>(e.dialInterval));
  p.qualify = QualifyToPage(e);
  return p;
}

void PageToIsdn(const IsdnPage& p, IsdnProfile* e) {
  // Reading back walks the same table as IsdnToPage, which keeps each number tied to its field; a
  // new field must be placed in page order.
  for (int i = 0; i < kIsdnNumbers - 1; ++i) e->*kIsdnFields[i] = ReadUnsigned(p.numbers[i]);
  e->dialInterval = static_cast<int16_t>(ReadUnsigned(p.numbers[kIsdnNumbers - 1]));
  PageToQualify(p.qualify, e);
}

}  // namespace orba::settings
