/*
 * Describes the settings in ConfigStore as data, so that code for their text form can handle every
 * section alike. Field tables give each value's name, kind and place inside its record, and
 * kSections ties each table to functions that count, view and edit the records in a store. A
 * caller goes from ProfileSections to a section, gets a record's bytes through view or edit, and
 * finds a value by adding the field's offset. Edits through these pointers change the store
 * directly.
 */
#include "profile_fields.h"

namespace profile_text {
namespace {

// The member's own name becomes the field's name in the text, so renaming a struct member also
// changes the text form.
#define SCALAR(Record, member, kind) \
  Field { #member, kind, offsetof(Record, member), sizeof(Record::member), 1 }
// `slots` must be the real length of the array, because the width of one element is derived from
// it: 20 bytes in 10 slots give a width of 2.
#define LIST(Record, member, kind, slots) \
  Field { #member, kind, offsetof(Record, member), sizeof(Record::member) / (slots), slots }

constexpr Field kMySystemFields[] = {
    SCALAR(MySystem, mainAddress, Kind::kAddress),
    LIST(MySystem, akas, Kind::kAddressList, kMaxAkas),
    SCALAR(MySystem, sysop, Kind::kText),
    SCALAR(MySystem, systemName, Kind::kText),
    SCALAR(MySystem, city, Kind::kText),
    SCALAR(MySystem, phone, Kind::kText),
    SCALAR(MySystem, flags, Kind::kText),
    SCALAR(MySystem, baud, Kind::kU16),
};

// Written out by hand because the list is laid over the whole record from offset 0 instead of over
// a named member.
constexpr Field kOthersFields[] = {
    {"password", Kind::kPasswordList, 0, sizeof(PasswordEntry), kMaxPasswords},
};

constexpr Field kPathsFields[] = {
    SCALAR(Paths, nodelistPath, Kind::kText), SCALAR(Paths, inboundPath, Kind::kText),
    SCALAR(Paths, netmailPath, Kind::kText),  SCALAR(Paths, tempPath, Kind::kText),
    SCALAR(Paths, logFile, Kind::kText),      SCALAR(Paths, routeFile, Kind::kText),
};

// When savePresParams is 0, ReadAll skips the PresParams value and WriteConfig stores none.
constexpr Field kMailFields[] = {
    SCALAR(Mail, bossRouting, Kind::kU32), SCALAR(Mail, dialPoints, Kind::kU32),
    SCALAR(Mail, initialHold, Kind::kU32), SCALAR(Mail, cmOnly, Kind::kU32),
    SCALAR(Mail, savePresParams, Kind::kU32), SCALAR(Mail, pickup, Kind::kText),
};

constexpr Field kLaunchFields[] = {
    SCALAR(Launch, program, Kind::kText),
    SCALAR(Launch, arguments, Kind::kText),
    SCALAR(Launch, launchWhen, Kind::kU8),
};

// Offsets count from the start of PortEntry, which is what view and edit return, although the
// member lies in the nested settings. The name in the text leaves out that nesting.
#define PORT_LINE(member, kind) \
  Field { #member, kind, offsetof(PortEntry, settings.member), sizeof(PortSettings::member), 1 }
// The two timeouts, the two replacement characters and the XON and XOFF characters are stored as
// given, but SetFixedLineValues overwrites them when a profile is read for use.
constexpr Field kComPortFields[] = {
    PORT_LINE(baudRate, Kind::kU16),
    PORT_LINE(dataBits, Kind::kU8),
    PORT_LINE(parity, Kind::kU8),
    PORT_LINE(stopBits, Kind::kU8),
    PORT_LINE(usWriteTimeout, Kind::kU16),
    PORT_LINE(usReadTimeout, Kind::kU16),
    PORT_LINE(fbCtlHndShake, Kind::kHex8),
    PORT_LINE(fbFlowReplace, Kind::kHex8),
    PORT_LINE(fbTimeout, Kind::kHex8),
    PORT_LINE(bErrorReplacementChar, Kind::kU8),
    PORT_LINE(bBreakReplacementChar, Kind::kU8),
    PORT_LINE(bXONChar, Kind::kU8),
    PORT_LINE(bXOFFChar, Kind::kU8),
    SCALAR(PortEntry, device, Kind::kText),
    SCALAR(PortEntry, codename, Kind::kText),
    SCALAR(PortEntry, handle, Kind::kU32),
    SCALAR(PortEntry, state, Kind::kU8),
    SCALAR(PortEntry, unused, Kind::kUnused),
};
#undef PORT_LINE

constexpr Field kIsdnPortFields[] = {
    SCALAR(IsdnPortEntry, maxMessages, Kind::kU16),   SCALAR(IsdnPortEntry, maxB2Connections, Kind::kU16),
    SCALAR(IsdnPortEntry, maxB2Blocks, Kind::kU16),   SCALAR(IsdnPortEntry, maxB2BlockLen, Kind::kU16),
    SCALAR(IsdnPortEntry, codename, Kind::kText),     SCALAR(IsdnPortEntry, applId, Kind::kU16),
    SCALAR(IsdnPortEntry, state, Kind::kU8),          SCALAR(IsdnPortEntry, unused, Kind::kUnused),
};

// The kind has to match the member's type by hand, as the compiler does not compare them: bytes FF
// FF mean -1 as kS16 but 65535 as kU16.
constexpr Field kModemFields[] = {
    SCALAR(ModemProfile, init, Kind::kText),
    SCALAR(ModemProfile, dialPrefix, Kind::kText),
    SCALAR(ModemProfile, dialSuffix, Kind::kText),
    LIST(ModemProfile, positiveResults, Kind::kTextList, kMaxResults),
    LIST(ModemProfile, negativeResults, Kind::kTextList, kMaxResults),
    LIST(ModemProfile, otherResults, Kind::kTextList, kMaxResults),
    SCALAR(ModemProfile, dialInterval, Kind::kS16),
    SCALAR(ModemProfile, dialTimeout, Kind::kU16),
    SCALAR(ModemProfile, maxRedial, Kind::kU16),
    LIST(ModemProfile, portCodes, Kind::kTextList, kMaxPortCodes),
    LIST(ModemProfile, modemTypes, Kind::kS16List, kModemTypeSlots),
};

constexpr Field kIsdnFields[] = {
    SCALAR(IsdnProfile, bChannel, Kind::kU16),
    SCALAR(IsdnProfile, infoMask, Kind::kU16),
    SCALAR(IsdnProfile, service, Kind::kU16),
    SCALAR(IsdnProfile, addService, Kind::kU16),
    SCALAR(IsdnProfile, b2Protocol, Kind::kU16),
    SCALAR(IsdnProfile, b2Frames, Kind::kU16),
    SCALAR(IsdnProfile, b2AddressA, Kind::kU16),
    SCALAR(IsdnProfile, b2AddressB, Kind::kU16),
    SCALAR(IsdnProfile, b2Modulo, Kind::kU16),
    SCALAR(IsdnProfile, b2WindowSize, Kind::kU16),
    SCALAR(IsdnProfile, b3Protocol, Kind::kU16),
    SCALAR(IsdnProfile, dialInterval, Kind::kS16),
    SCALAR(IsdnProfile, dialTimeout, Kind::kU16),
    SCALAR(IsdnProfile, maxRedial, Kind::kU16),
    LIST(IsdnProfile, portCodes, Kind::kTextList, kMaxPortCodes),
    LIST(IsdnProfile, modemTypes, Kind::kS16List, kModemTypeSlots),
};

constexpr Field kMainWinSwpFields[] = {
    SCALAR(MainWinSWP, fl, Kind::kU32),        SCALAR(MainWinSWP, cy, Kind::kS32),
    SCALAR(MainWinSWP, cx, Kind::kS32),        SCALAR(MainWinSWP, y, Kind::kS32),
    SCALAR(MainWinSWP, x, Kind::kS32),         SCALAR(MainWinSWP, hwndInsertBehind, Kind::kU32),
    SCALAR(MainWinSWP, hwnd, Kind::kU32),      SCALAR(MainWinSWP, reserved1, Kind::kU32),
    SCALAR(MainWinSWP, reserved2, Kind::kU32),
};
#undef SCALAR
#undef LIST

// With the member as a template argument, each instance is a plain function that fits the pointers
// in Section. A record exists once, so the index is ignored.
template <auto Member>
const uint8_t* RecordView(const ConfigStore& s, size_t) {
  return reinterpret_cast<const uint8_t*>(&(s.*Member));
}
template <auto Member>
uint8_t* RecordEdit(ConfigStore& s, size_t) {
  return reinterpret_cast<uint8_t*>(&(s.*Member));
}
size_t One(const ConfigStore&) { return 1; }
template <auto Table>
size_t TableCount(const ConfigStore& s) {
  return (s.*Table).size();
}
// The index counts from 0 and must be below the section's count, since the vector does not check
// it.
template <auto Table>
const uint8_t* TableView(const ConfigStore& s, size_t index) {
  return reinterpret_cast<const uint8_t*>(&(s.*Table)[index]);
}
// Index 2 on an empty table makes three entries, the first two value-initialized. Growth may move
// the table, so pointers obtained earlier for its entries are no longer valid. The section's
// maxEntries is not applied here; a caller has to compare the index with it first.
template <auto Table>
uint8_t* TableEdit(ConfigStore& s, size_t index) {
  auto& table = s.*Table;
  if (table.size() <= index) table.resize(index + 1);
  return reinterpret_cast<uint8_t*>(&table[index]);
}

#define RECORD(name, member, fields) \
  Section { name, fields, false, 1, One, RecordView<member>, RecordEdit<member> }
// `Entry` must be the element type of `member`, because the limit is computed from it. ReadTable
// and TableFits use the same limit.
#define TABLE(name, member, fields, Entry)                                                          \
  Section {                                                                                         \
    name, fields, true, MaxTableEntries<Entry>(), TableCount<member>, TableView<member>, TableEdit<member> \
  }
// The count keys such as "A_COMPort" need no section, as WriteTable takes the counts from the
// table sizes.
const Section kSections[] = {
    RECORD("MySystem", &ConfigStore::mySystem, kMySystemFields),
    RECORD("Others", &ConfigStore::others, kOthersFields),
    RECORD("Paths", &ConfigStore::paths, kPathsFields),
    RECORD("Mail", &ConfigStore::mail, kMailFields),
    RECORD("Launch", &ConfigStore::launch, kLaunchFields),
    TABLE("COMPort", &ConfigStore::comPorts, kComPortFields, PortEntry),
    TABLE("ISDNPort", &ConfigStore::isdnPorts, kIsdnPortFields, IsdnPortEntry),
    TABLE("Modem", &ConfigStore::modems, kModemFields, ModemProfile),
    TABLE("ISDN", &ConfigStore::isdnProfiles, kIsdnFields, IsdnProfile),
    RECORD("MainWinSWP", &ConfigStore::mainWinSwp, kMainWinSwpFields),
};
#undef RECORD
#undef TABLE

}  // namespace

std::span<const Section> ProfileSections() { return kSections; }

// Decided by the kind alone, not by the field's slot count, so a new list kind has to be added
// here too.
bool IsList(Kind kind) {
  return kind == Kind::kAddressList || kind == Kind::kPasswordList || kind == Kind::kTextList ||
         kind == Kind::kS16List;
}

}  // namespace profile_text
