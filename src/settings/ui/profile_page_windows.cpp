// The pages of the four tables: the profile browser (one procedure for the
// COM port, ISDN port, Modem and ISDN pages) and the Results and Qualify
// pages that show the lists of the profile on the Modem or ISDN page.
#include "config/config_store.h"
#include "page_controls.h"
#include "settings/profile_pages.h"
#include "settings/settings_ids.h"
#include "settings_pages.h"

namespace orba::settings {
namespace {

// Moves profile entries between the configuration store and the controls of the notebook pages. A
// table page finds its row in a small dispatch table by dialog id, and the descriptor made from
// that row lets the page's browser fill, store and blank entries through callbacks. Results and
// Qualify pages keep working lists in their window data: showing a Modem or ISDN entry pushes
// lists into them, and storing that entry pulls the lists back. Those pages must therefore still
// exist when the entry is stored. Each window needs WM_INITDLG first, because that attaches the
// data the other messages use.
USHORT CommandId(MPARAM mp1) { return SHORT1FROMMP(mp1); }

// ---- Results and Qualify pages --------------------------------------------------

constexpr USHORT kResultBoxes[kResultKinds] = {ID_POSITIVE_BOX, ID_NEGATIVE_BOX, ID_INDIFFERENT_BOX};
// Indexed by ResultKind, as kResultBoxes is, so both arrays must keep the same order.
constexpr USHORT kResultRadios[kResultKinds] = {ID_POSITIVE, ID_NEGATIVE, ID_INDIFFERENT};

// Window data of the Results page. Add and Delete change this working copy only; it reaches
// gConfig when StoreModem reads it.
struct ResultsData {
  ResultsPage lists;
  ResultKind shown = kPositive;
};

// Depends on both the shown kind and its list, so it has to run again after either one changes.
void ShowResultListText(HWND page) {
  ResultsData* d = DataOf<ResultsData>(page);
  SetItemText(page, ID_RESULT_MEANING, ResultListText(d->shown, d->lists.lists[d->shown]));
}

// Leaves one of the three overlapping boxes visible. The radios are set here too, because the
// first call comes from WM_INITDLG without a click.
void ShowResultKind(HWND page, ResultKind kind) {
  DataOf<ResultsData>(page)->shown = kind;
  for (int k = 0; k < kResultKinds; ++k) {
    WinShowWindow(WinWindowFromID(page, kResultBoxes[k]), k == kind);
    SetChecked(page, kResultRadios[k], k == kind);
  }
  ShowResultListText(page);
}

// Fills all three boxes, so a later change of kind needs no refill. The kind being shown is kept
// while the user moves between profiles.
void ShowResults(HWND page, const ResultsPage& lists) {
  // NotebookSibling gives null when the Modem page has no Results page beside it.
  if (!page) return;
  DataOf<ResultsData>(page)->lists = lists;
  for (int k = 0; k < kResultKinds; ++k) {
    SetTextLimit(page, kResultBoxes[k], kResultLimit);
    ShowList(page, kResultBoxes[k], lists.lists[k]);
  }
  ShowResultListText(page);
}

// Works on the list of the shown kind, with the text taken from that kind's box.
void ResultCommand(HWND page, USHORT id) {
  ResultsData* d = DataOf<ResultsData>(page);
  USHORT box = kResultBoxes[d->shown];
  std::string text = ItemText(page, box, kResultLimit);
  bool done = id == ID_ADD ? AddResult(&d->lists, d->shown, text) : DeleteResult(&d->lists, d->shown, text);
  // A refused change returns before the box is refilled, so the user's text stays for correction.
  if (!done) return Beep();
  ShowList(page, box, d->lists.lists[d->shown]);
  ShowResultListText(page);
}

// Each Qualify window has its own instance, so the Modem and ISDN lists stay apart although both
// windows share one procedure.
struct QualifyData {
  QualifyPage lists;
};

void ShowQualify(HWND page, const QualifyPage& lists) {
  if (!page) return;
  DataOf<QualifyData>(page)->lists = lists;
  // Only the port codes get a text limit here; the validator set in WM_INITDLG already holds modem
  // types to nine digits.
  SetTextLimit(page, ID_PORTCODES, kPortCodeLimit);
  ShowList(page, ID_PORTCODES, lists.portCodes);
  ShowList(page, ID_MODEMTYPES, lists.modemTypes);
}

void QualifyCommand(HWND page, USHORT id) {
  // A reference, so the edits below land directly in the window's data.
  QualifyPage& q = DataOf<QualifyData>(page)->lists;
  bool portCode = id == ID_ADD_PORTCODE || id == ID_DELETE_PORTCODE;
  USHORT box = portCode ? ID_PORTCODES : ID_MODEMTYPES;
  std::string text = ItemText(page, box, portCode ? kPortCodeLimit : kModemTypeLimit);
  // The last branch takes whatever id is left, so callers must pass only the four Add and Delete
  // ids.
  bool done = id == ID_ADD_PORTCODE      ? AddPortCode(&q, text)
              : id == ID_DELETE_PORTCODE ? DeletePortCode(&q, text)
              : id == ID_ADD_MODEMTYPE   ? AddModemType(&q, text)
                                         : DeleteModemType(&q, text);
  if (!done) return Beep();
  ShowList(page, box, portCode ? q.portCodes : q.modemTypes);
}

// The lists of a profile as its extra pages show them; without the pages
// the profile's own lists stay.
template <typename Lists, typename Data>
void ReadLists(HWND page, Lists* lists) {
  // With a null page the caller's lists stay as they were loaded from the record. Data appears
  // only in this body, so calls must spell out both template arguments.
  if (page) *lists = DataOf<Data>(page)->lists;
}

// ---- The four tables ------------------------------------------------------------

// An entry field that shows an unsigned number of the page's data.
struct NumberField {
  USHORT id;
  // Points into a page struct owned by the caller, which must outlive the list of fields.
  std::string* text;
};
using NumberFields = std::vector<NumberField>;

void ShowNumbers(HWND page, const NumberFields& fields) {
  for (const NumberField& f : fields) {
    SetTextLimit(page, f.id, kNumberLimit);
    SetItemText(page, f.id, *f.text);
  }
}

void ReadNumbers(HWND page, const NumberFields& fields) {
  for (const NumberField& f : fields) *f.text = ItemText(page, f.id, kNumberLimit);
}

// Uses only the ids and never reads the text pointers, so the set-up functions can pass fields of
// a throwaway page struct.
void NumbersOnly(HWND page, const NumberFields& fields) {
  for (const NumberField& f : fields) SetValidator(page, f.id, UnsignedValidator());
}

// In the order of ComPortPage::flags: flags[0] belongs to ID_FLAGS1.
constexpr USHORT kFlagIds[3] = {ID_FLAGS1, ID_FLAGS2, ID_FLAGS3};

void SetUpComPort(HWND page) {
  SetValidator(page, ID_BAUDRATE, UnsignedValidator());
  // The question mark lets the field be empty, so the user can clear it before typing another
  // digit.
  SetValidator(page, ID_DATABITS, PatternValidator("[5-8]?"));
  // Accepts up to two hex digits: "", "A" and "1F" pass, "1F0" does not.
  for (USHORT id : kFlagIds) SetValidator(page, id, PatternValidator("[0-9A-Fa-f]{0,2}"));
}

// Each list is filled before its value is set, since ChooseItem can only select from entries that
// are already there.
void ShowComPort(HWND page, const PortEntry& entry) {
  ComPortPage p = ComPortToPage(entry);
  ShowList(page, ID_DEVICE, SerialDevices());
  SetItemText(page, ID_DEVICE, p.device);
  ShowList(page, ID_BAUDRATE, kBaudRates);
  SetItemText(page, ID_BAUDRATE, p.baud);
  ShowList(page, ID_DATABITS, kDataBits);
  SetItemText(page, ID_DATABITS, p.dataBits);
  ShowList(page, ID_PARITY, kParities);
  ChooseItem(page, ID_PARITY, p.parity);
  ShowList(page, ID_STOPBITS, kStopBits);
  ChooseItem(page, ID_STOPBITS, p.stopBits);
  for (int f = 0; f < 3; ++f) SetItemText(page, kFlagIds[f], p.flags[f]);
  SetTextLimit(page, ID_CODENAME, kCodenameLimit);
  SetItemText(page, ID_CODENAME, p.codename);
}

// The index must be valid for comPorts, because the vector access does not check it.
void StoreComPort(HWND page, size_t i) {
  ComPortPage p;
  p.device = ItemText(page, ID_DEVICE, kDeviceLimit);
  p.baud = ItemText(page, ID_BAUDRATE, kNumberLimit);
  p.dataBits = ItemText(page, ID_DATABITS, 1);
  p.parity = ChosenItem(page, ID_PARITY);
  p.stopBits = ChosenItem(page, ID_STOPBITS);
  for (int f = 0; f < 3; ++f) p.flags[f] = ItemText(page, kFlagIds[f], 2);
  p.codename = ItemText(page, ID_CODENAME, kCodenameLimit);
  PageToComPort(p, &gConfig.comPorts[i]);
}

// The one place that pairs these controls with their fields; validating, showing and reading all
// go through it, so they cannot drift apart.
NumberFields IsdnPortNumbers(IsdnPortPage* p) {
  return {{ID_MAX_MESSAGES, &p->maxMessages},
          {ID_MAX_B2_CONNECTIONS, &p->maxB2Connections},
          {ID_MAX_B2_BLOCKS, &p->maxB2Blocks},
          {ID_MAX_B2_BLOCKLEN, &p->maxB2BlockLen}};
}

void SetUpIsdnPort(HWND page) {
  IsdnPortPage p;
  NumbersOnly(page, IsdnPortNumbers(&p));
}

void ShowIsdnPort(HWND page, const IsdnPortEntry& entry) {
  IsdnPortPage p = IsdnPortToPage(entry);
  ShowNumbers(page, IsdnPortNumbers(&p));
  SetTextLimit(page, ID_CODENAME, kCodenameLimit);
  SetItemText(page, ID_CODENAME, p.codename);
}

void StoreIsdnPort(HWND page, size_t i) {
  IsdnPortPage p;
  ReadNumbers(page, IsdnPortNumbers(&p));
  p.codename = ItemText(page, ID_CODENAME, kCodenameLimit);
  PageToIsdnPort(p, &gConfig.isdnPorts[i]);
}

NumberFields ModemNumbers(ModemPage* p) {
  return {{ID_MAX_REDIAL, &p->maxRedial}, {ID_DIAL_TIMEOUT, &p->dialTimeout}, {ID_DIAL_INTERVAL, &p->dialInterval}};
}

struct TextField {
  USHORT id;
  // A pointer to member, so one constant table serves every ModemPage object.
  std::string ModemPage::*text;
  int limit;
};
constexpr TextField kModemTexts[] = {{ID_INIT, &ModemPage::init, kInitLimit},
                                     {ID_DIAL_PREFIX, &ModemPage::dialPrefix, kDialPrefixLimit},
                                     {ID_DIAL_SUFFIX, &ModemPage::dialSuffix, kDialSuffixLimit}};

void SetUpModem(HWND page) {
  ModemPage p;
  NumbersOnly(page, ModemNumbers(&p));
}

void ShowModem(HWND page, const ModemProfile& entry) {
  ModemPage p = ModemToPage(entry);
  for (const TextField& f : kModemTexts) {
    SetTextLimit(page, f.id, f.limit);
    SetItemText(page, f.id, p.*f.text);
  }
  ShowNumbers(page, ModemNumbers(&p));
  // The extra pages follow the profile on show, so their lists are replaced each time another
  // modem entry is shown.
  ShowResults(NotebookSibling(page, IDD_RESULTS), p.results);
  ShowQualify(NotebookSibling(page, IDD_MODEM_QUALIFY), p.qualify);
}

void StoreModem(HWND page, size_t i) {
  // Starts from the stored record, so that lists whose page is absent are written back as they
  // were.
  ModemPage p = ModemToPage(gConfig.modems[i]);
  for (const TextField& f : kModemTexts) p.*f.text = ItemText(page, f.id, f.limit);
  ReadNumbers(page, ModemNumbers(&p));
  ReadLists<ResultsPage, ResultsData>(NotebookSibling(page, IDD_RESULTS), &p.results);
  ReadLists<QualifyPage, QualifyData>(NotebookSibling(page, IDD_MODEM_QUALIFY), &p.qualify);
  PageToModem(p, &gConfig.modems[i]);
}

// The ISDN profile's fields in the order of IsdnPage::numbers.
constexpr USHORT kIsdnIds[kIsdnNumbers] = {
    ID_B_CHANNEL,     ID_INFO_MASK,    ID_SERVICE,       ID_ADD_SERVICE,   ID_B2_PROTOCOL,
    ID_B2_FRAMES,     ID_B2_ADDRESS_A, ID_B2_ADDRESS_B,  ID_B2_MODULO,     ID_B2_WINDOWSIZE,
    ID_B3_PROTOCOL,   ID_MAX_REDIAL,   ID_DIAL_TIMEOUT,  ID_DIAL_INTERVAL};

// Pairs by position: numbers[0] goes with ID_B_CHANNEL and numbers[13] with ID_DIAL_INTERVAL. A
// change of order in one needs the same change in the other.
NumberFields IsdnNumbers(IsdnPage* p) {
  NumberFields fields;
  for (int n = 0; n < kIsdnNumbers; ++n) fields.push_back({kIsdnIds[n], &p->numbers[n]});
  return fields;
}

void SetUpIsdn(HWND page) {
  IsdnPage p;
  NumbersOnly(page, IsdnNumbers(&p));
}

void ShowIsdn(HWND page, const IsdnProfile& entry) {
  IsdnPage p = IsdnToPage(entry);
  ShowNumbers(page, IsdnNumbers(&p));
  ShowQualify(NotebookSibling(page, IDD_ISDN_QUALIFY), p.qualify);
}

void StoreIsdn(HWND page, size_t i) {
  // Loaded from the record first, as in StoreModem, so the lists survive without a Qualify page.
  IsdnPage p = IsdnToPage(gConfig.isdnProfiles[i]);
  ReadNumbers(page, IsdnNumbers(&p));
  ReadLists<QualifyPage, QualifyData>(NotebookSibling(page, IDD_ISDN_QUALIFY), &p.qualify);
  PageToIsdn(p, &gConfig.isdnProfiles[i]);
}

// What differs between the four table pages.
struct TableKind {
  USHORT dialogId;
  void (*setUp)(HWND page);
  ProfileTable (*table)();
  void (*fill)(HWND page, size_t i);
  void (*store)(HWND page, size_t i);
  // Shows the values of a new entry without adding one to the table.
  void (*blank)(HWND page);
};

// The table operations of a kind, over its vector in the store.
template <typename Entry, std::vector<Entry> ConfigStore::*Table, void (*Show)(HWND, const Entry&),
          void (*New)(Entry*)>
struct Ops {
  static ProfileTable MakeTable() { return TableOf(&(gConfig.*Table), New); }
  static void Fill(HWND page, size_t i) { Show(page, (gConfig.*Table)[i]); }
  static void Blank(HWND page) {
    // The braces zero the entry before New sets its defaults; NewIsdnPort sets nothing and relies
    // on this.
    Entry e{};
    New(&e);
    Show(page, e);
  }
};

// A new ISDN port starts all zero.
void NewIsdnPort(IsdnPortEntry*) {}

template <typename O>
constexpr TableKind Kind(USHORT id, void (*setUp)(HWND), void (*store)(HWND, size_t)) {
  return {id, setUp, O::MakeTable, O::Fill, store, O::Blank};
}

const TableKind kTableKinds[] = {
    Kind<Ops<PortEntry, &ConfigStore::comPorts, ShowComPort, NewComPort>>(IDD_COMPORT, SetUpComPort, StoreComPort),
    Kind<Ops<IsdnPortEntry, &ConfigStore::isdnPorts, ShowIsdnPort, NewIsdnPort>>(IDD_ISDNPORT, SetUpIsdnPort, StoreIsdnPort),
    Kind<Ops<ModemProfile, &ConfigStore::modems, ShowModem, NewModem>>(IDD_MODEM, SetUpModem, StoreModem),
    Kind<Ops<IsdnProfile, &ConfigStore::isdnProfiles, ShowIsdn, NewIsdn>>(IDD_ISDN, SetUpIsdn, StoreIsdn),
};

// Returns null for pages without a table of their own, such as Results and Qualify.
const TableKind* KindOf(USHORT dialogId) {
  for (const TableKind& k : kTableKinds)
    if (k.dialogId == dialogId) return &k;
  return nullptr;
}

struct ProfileData {
  ProfileBrowser browser;
};

void ShowCounter(HWND page) { SetItemText(page, ID_COUNTER, DataOf<ProfileData>(page)->browser.Counter()); }

// False means the browser refused the move or change, which the caller answers with a beep.
bool BrowserCommand(HWND page, USHORT id) {
  ProfileBrowser& b = DataOf<ProfileData>(page)->browser;
  switch (id) {
    case ID_ADD:
      return b.Add();
    case ID_DELETE:
      return b.Delete();
    case ID_NEXT:
      return b.Next();
    case ID_PREVIOUS:
      return b.Previous();
  }
  return true;
}

}  // namespace

ProfileDescriptor DescriptorForPage(USHORT dialogId, HWND page) {
  const TableKind* kind = KindOf(dialogId);
  if (!kind) return {};
  // The callbacks hold the window handle and a pointer into the static kTableKinds, so they stay
  // usable after this returns, but only while the window exists.
  return {kind->table(), [kind, page](size_t i) { kind->fill(page, i); },
          [kind, page](size_t i) { kind->store(page, i); }, [kind, page] { kind->blank(page); }};
}

MRESULT ProfilePageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      AttachData<ProfileData>(page);
      // The validators go in before UM_PAGE_INIT brings any entry to show.
      if (const TableKind* kind = KindOf(WinQueryWindowUShortId(page))) kind->setUp(page);
      return nullptr;
    case UM_PAGE_INIT:
      // The parameter is dereferenced unchecked, so the sender must pass a descriptor.
      DataOf<ProfileData>(page)->browser.Init(*PVOIDFROMMP<ProfileDescriptor>(mp1));
      ShowCounter(page);
      return nullptr;
    case UM_PAGE_STORE:
      DataOf<ProfileData>(page)->browser.Store();
      return nullptr;
    case WM_COMMAND: {
      USHORT id = CommandId(mp1);
      if (id == ID_ADD || id == ID_DELETE || id == ID_NEXT || id == ID_PREVIOUS) {
        if (!BrowserCommand(page, id)) Beep();
        // Refreshed after refused commands as well, so the counter always matches the browser.
        ShowCounter(page);
        return nullptr;
      }
      break;
    }
    case WM_DESTROY:
      ReleaseData<ProfileData>(page);
      break;
  }
  return PageDefault(page, msg, mp1, mp2);
}

MRESULT ResultsPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      AttachData<ResultsData>(page);
      // Hides two of the three boxes at once, since the template creates them all visible. The
      // lists are still empty here.
      ShowResultKind(page, kPositive);
      return nullptr;
    case WM_CONTROL:
      // The low word of mp1 is the control id and the high word the notification code; only a
      // click on one of the radios changes the kind.
      for (int k = 0; k < kResultKinds; ++k)
        if (SHORT1FROMMP(mp1) == kResultRadios[k] && SHORT2FROMMP(mp1) == BN_CLICKED)
          ShowResultKind(page, static_cast<ResultKind>(k));
      return nullptr;
    case WM_COMMAND:
      if (CommandId(mp1) == ID_ADD || CommandId(mp1) == ID_DELETE) {
        ResultCommand(page, CommandId(mp1));
        return nullptr;
      }
      break;
    case WM_DESTROY:
      ReleaseData<ResultsData>(page);
      break;
  }
  return PageDefault(page, msg, mp1, mp2);
}

MRESULT QualifyPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      AttachData<QualifyData>(page);
      // Zero to nine digits, so an empty field is allowed but letters and signs are not.
      SetValidator(page, ID_MODEMTYPES, PatternValidator("[0-9]{0,9}"));
      return nullptr;
    case WM_COMMAND: {
      USHORT id = CommandId(mp1);
      if (id == ID_ADD_PORTCODE || id == ID_DELETE_PORTCODE || id == ID_ADD_MODEMTYPE || id == ID_DELETE_MODEMTYPE) {
        QualifyCommand(page, id);
        return nullptr;
      }
      break;
    }
    case WM_DESTROY:
      ReleaseData<QualifyData>(page);
      break;
  }
  return PageDefault(page, msg, mp1, mp2);
}

}  // namespace orba::settings
