// The pages of the fixed records: My system, others, Paths, Mail, Launch.
// Each shows its record through the plain-data page of fixed_pages.h.
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>

#include "config/config_store.h"
#include "page_controls.h"
#include "platform/dialog.h"
#include "platform/help.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/qt_window.h"
#include "settings/fixed_pages.h"
#include "settings/page_text.h"
#include "settings/settings_ids.h"
#include "settings_pages.h"

namespace orba::settings {
namespace {

// A WM_COMMAND message carries the id of the control that sent it in the low 16 bits of mp1.
USHORT CommandId(MPARAM mp1) { return SHORT1FROMMP(mp1); }

// ---- My system -----------------------------------------------------------------

struct MySystemData {
  // The working list of AKAs between UM_PAGE_INIT and UM_PAGE_STORE. ReadMySystem takes the AKAs
  // from here and not from the control, so an address that was typed but not added is not stored.
  std::vector<std::string> akas;
};

// Needs the data attached at WM_INITDLG, because the AKAs go both into the page data, which is
// what gets stored, and into the list the user sees.
void ShowMySystem(HWND page, const MySystemPage& p) {
  SetItemText(page, ID_SYSOP, p.sysop);
  SetItemText(page, ID_SYSTEM, p.systemName);
  SetItemText(page, ID_CITY, p.city);
  SetItemText(page, ID_PHONE, p.phone);
  SetItemText(page, ID_BAUD, p.baud);
  SetItemText(page, ID_FLAGS, p.flags);
  SetItemText(page, ID_MAINADR, p.mainAddress);
  DataOf<MySystemData>(page)->akas = p.akas;
  ShowList(page, ID_AKAS, p.akas);
}

MySystemPage ReadMySystem(HWND page);

// What a typed address leaves out comes from the main address as the My
// system page shows it, so a sysop filling in a new profile can type AKAs
// and node numbers short at once.
FidoAddress TypedMainAddress(HWND anyPage) {
  HWND mySystem = NotebookSibling(anyPage, IDD_MYSYSTEM);
  // Without a My system page to read from, the stored main address serves as the default.
  if (!mySystem) return gConfig.mySystem.mainAddress;
  MySystemPage shown;
  // The one field of this otherwise empty page that is filled in before DefaultAddress completes
  // it from the stored record.
  shown.mainAddress = ItemText(mySystem, ID_MAINADR, kAddressLimit);
  return DefaultAddress(shown, gConfig.mySystem);
}

// The counterpart of ShowMySystem. The limits have to match those set at UM_PAGE_INIT, since
// ItemText cuts whatever is longer.
MySystemPage ReadMySystem(HWND page) {
  MySystemPage p;
  p.sysop = ItemText(page, ID_SYSOP, kNameLimit);
  p.systemName = ItemText(page, ID_SYSTEM, kNameLimit);
  p.city = ItemText(page, ID_CITY, kNameLimit);
  p.phone = ItemText(page, ID_PHONE, kNameLimit);
  p.baud = ItemText(page, ID_BAUD, kBaudLimit);
  p.flags = ItemText(page, ID_FLAGS, kFlagsLimit);
  p.mainAddress = ItemText(page, ID_MAINADR, kAddressLimit);
  p.akas = DataOf<MySystemData>(page)->akas;
  return p;
}

// Edits a copy of the page, so a refused command leaves the page data as it was. On success just
// the AKA list is put back; gConfig is not touched until UM_PAGE_STORE. The caller lets only
// ID_ADD and ID_DELETE through, so whatever is not an add is a delete.
void AkaCommand(HWND page, USHORT id) {
  MySystemPage p = ReadMySystem(page);
  std::string typed = ItemText(page, ID_AKAS, kAddressLimit);
  FidoAddress defaults = TypedMainAddress(page);
  bool done = id == ID_ADD ? AddAka(&p, typed, defaults) : DeleteAka(&p, typed, defaults);
  if (!done) return Beep();
  DataOf<MySystemData>(page)->akas = p.akas;
  // The entry field keeps its text through the refill, so the address just added or deleted still
  // stands there.
  ShowList(page, ID_AKAS, p.akas);
}

// ---- others --------------------------------------------------------------------

struct OthersData {
  OthersPage lines;  // the real lines; the list shows them masked
};

// Shows one masked line for each real line, in the same order. PasswordLineSelected relies on
// that: it uses the position in the list as the index into the real lines.
void ShowPasswordLines(HWND page) {
  std::vector<std::string> masked;
  for (const std::string& line : DataOf<OthersData>(page)->lines.lines) masked.push_back(MaskedPasswordLine(line));
  ShowList(page, ID_PASSWORD_LIST, masked);
}

void PasswordLineSelected(HWND page) {
  int at = SelectedItem(page, ID_PASSWORD_LIST);
  const std::vector<std::string>& lines = DataOf<OthersData>(page)->lines.lines;
  // With nothing selected the index is -1, and the entry fields keep their text.
  if (at < 0 || at >= static_cast<int>(lines.size())) return;
  // Splits the real line and not the masked one shown in the list, so that a following Change
  // starts from the actual password.
  PasswordLineParts parts = SplitPasswordLine(lines[at]);
  SetItemText(page, ID_NODENR, parts.address);
  SetItemText(page, ID_PASSWORD, parts.password);
}

void PasswordCommand(HWND page, USHORT id) {
  // A reference, unlike the copy in AkaCommand: the commands below edit the page's own lines
  // directly. The record follows at UM_PAGE_STORE.
  OthersPage& p = DataOf<OthersData>(page)->lines;
  FidoAddress defaults = TypedMainAddress(page);
  std::string nodeNr = ItemText(page, ID_NODENR, kAddressLimit);
  std::string password = ItemText(page, ID_PASSWORD, kPasswordLimit);
  // Any id other than ID_ADD and ID_CHANGE ends in a delete, so the caller must filter the ids
  // first. A delete goes by address and does not look at the password field.
  bool done = id == ID_ADD      ? AddPassword(&p, nodeNr, password, defaults)
              : id == ID_CHANGE ? ChangePassword(&p, nodeNr, password, defaults)
                                : DeletePassword(&p, nodeNr, defaults);
  // A refused command leaves both entry fields filled, so the user can correct the text and try
  // again.
  if (!done) return Beep();
  ShowPasswordLines(page);
  // After an add or change the fields are cleared for the next entry; after a delete they keep
  // their text.
  if (id != ID_DELETE) {
    SetItemText(page, ID_NODENR, "");
    SetItemText(page, ID_PASSWORD, "");
  }
}

// ---- Paths ---------------------------------------------------------------------

constexpr USHORT kPathIds[] = {ID_NODELIST_PATH, ID_INBOUND_PATH, ID_NETMAIL_PATH, ID_TEMP_PATH, ID_LOGFILE, ID_ROUTEFILE};

// The warnings are boxes while the user is there to answer them, and log
// lines when the notebook goes away with the application.
void StorePaths(HWND page, bool userPresent) {
  PathsPage p;
  // The pointers must stand in the order of kPathIds, here and in FillPaths. For example, index 4
  // joins ID_LOGFILE to logFile; swapping two entries in one place would store a path under the
  // wrong name. The loops run to the size of kPathIds, so a new id needs a new pointer in both
  // functions.
  std::string* texts[] = {&p.nodelistPath, &p.inboundPath, &p.netmailPath, &p.tempPath, &p.logFile, &p.routeFile};
  for (size_t i = 0; i < std::size(kPathIds); ++i) *texts[i] = ItemText(page, kPathIds[i], kPathLimit);
  // PageToPaths has returned before the first warning appears, so the boxes only inform: no answer
  // changes what was stored.
  for (const std::string& warning : PageToPaths(p, &gConfig.paths, PathExists)) {
    if (userPresent)
      WinMessageBox(HWND_DESKTOP, NotebookOwner(page), warning.c_str(), "Warning", 0, MB_OK | MB_WARNING);
    else
      WriteLog("Warning: %s", warning.c_str());
  }
}

void FillPaths(HWND page) {
  PathsPage p = PathsToPage(gConfig.paths);
  const std::string* texts[] = {&p.nodelistPath, &p.inboundPath, &p.netmailPath, &p.tempPath, &p.logFile, &p.routeFile};
  for (size_t i = 0; i < std::size(kPathIds); ++i) {
    // The same limit that StorePaths reads with, set before the text goes in.
    SetTextLimit(page, kPathIds[i], kPathLimit);
    SetItemText(page, kPathIds[i], *texts[i]);
  }
}

// ---- Mail and Launch -------------------------------------------------------------

struct CheckField {
  // Ties a check box to the MailPage flag it shows. FillMail and StoreMail both walk the table
  // below, so a further check box needs one new row and no change in either function.
  USHORT id;
  bool MailPage::*flag;
};
constexpr CheckField kMailChecks[] = {{ID_BOSS_ROUTING, &MailPage::bossRouting},
                                      {ID_DIAL_POINTS, &MailPage::dialPoints},
                                      {ID_INITIAL_HOLD, &MailPage::initialHold},
                                      {ID_CM_ONLY, &MailPage::cmOnly},
                                      {ID_SAVE_PRESPARAMS, &MailPage::savePresParams}};

void FillMail(HWND page) {
  MailPage p = MailToPage(gConfig.mail);
  for (const CheckField& c : kMailChecks) SetChecked(page, c.id, p.*c.flag);
  // Turns on one button of the three. A value that is neither kAll nor kPrimary shows as none.
  SetChecked(page, p.pickup == Pickup::kAll ? ID_PICKUP_ALL : p.pickup == Pickup::kPrimary ? ID_PICKUP_PRIMARY : ID_PICKUP_NONE,
             true);
}

void StoreMail(HWND page) {
  MailPage p;
  for (const CheckField& c : kMailChecks) p.*c.flag = IsChecked(page, c.id);
  // The reverse of FillMail. If neither of the first two buttons is on, the result is kNone,
  // without asking the third.
  p.pickup = IsChecked(page, ID_PICKUP_ALL) ? Pickup::kAll : IsChecked(page, ID_PICKUP_PRIMARY) ? Pickup::kPrimary : Pickup::kNone;
  PageToMail(p, &gConfig.mail);
}

void FillLaunch(HWND page) {
  LaunchPage p = LaunchToPage(gConfig.launch);
  // 0 is never, 1 is always, and any other value selects the data button, which StoreLaunch reads
  // back as 2.
  SetChecked(page, p.when == 0 ? ID_LAUNCH_NEVER : p.when == 1 ? ID_LAUNCH_ALWAYS : ID_LAUNCH_DATA, true);
  SetTextLimit(page, ID_PROGRAM, kLaunchLimit);
  SetTextLimit(page, ID_ARGUMENTS, kLaunchLimit);
  SetItemText(page, ID_PROGRAM, p.program);
  SetItemText(page, ID_ARGUMENTS, p.arguments);
}

void StoreLaunch(HWND page) {
  LaunchPage p;
  // Must stay the inverse of the choice in FillLaunch. With neither button on, the value is 0,
  // never.
  p.when = IsChecked(page, ID_LAUNCH_ALWAYS) ? 1 : IsChecked(page, ID_LAUNCH_DATA) ? 2 : 0;
  p.program = ItemText(page, ID_PROGRAM, kLaunchLimit);
  p.arguments = ItemText(page, ID_ARGUMENTS, kLaunchLimit);
  PageToLaunch(p, &gConfig.launch);
}

}  // namespace

// The common end of the page procedures. Commands stop here, whether known or not, because the
// default dialog procedure of Presentation Manager answers WM_COMMAND by dismissing the dialog,
// and a page must not vanish from the notebook that way.
MRESULT PageDefault(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    // Help goes by the page's own window id, so each page gets its own panel from the one shared
    // button id.
    if (CommandId(mp1) == ID_HELP) ShowHelpPanelForId(WinQueryWindowUShortId(page));
    return nullptr;
  }
  return WinDefDlgProc(page, msg, mp1, mp2);
}

// The page data lives from WM_INITDLG to WM_DESTROY. UM_PAGE_INIT fills the controls from gConfig,
// the commands then edit just the page, and UM_PAGE_STORE writes the result back. Storing before
// the page was filled would replace the record with empty fields.
MRESULT MySystemPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      // Has to come before any message that reads the page data.
      AttachData<MySystemData>(page);
      SetValidator(page, ID_BAUD, UnsignedValidator());
      // The main address is read over the stored one: what the text leaves
      // out keeps its value.  Once the user leaves the field it shows the
      // address that will be stored.
      if (auto* field = qobject_cast<QLineEdit*>(WinQueryWidget(WinWindowFromID(page, ID_MAINADR))))
        QObject::connect(field, &QLineEdit::editingFinished, [page] {
          SetItemText(page, ID_MAINADR, AddressText(TypedMainAddress(page)));
        });
      return nullptr;
    case UM_PAGE_INIT:
      for (USHORT id : {ID_SYSOP, ID_SYSTEM, ID_CITY, ID_PHONE}) SetTextLimit(page, id, kNameLimit);
      SetTextLimit(page, ID_BAUD, kBaudLimit);
      SetTextLimit(page, ID_FLAGS, kFlagsLimit);
      SetTextLimit(page, ID_MAINADR, kAddressLimit);
      ShowMySystem(page, MySystemToPage(gConfig.mySystem));
      return nullptr;
    case UM_PAGE_STORE:
      PageToMySystem(ReadMySystem(page), &gConfig.mySystem);
      return nullptr;
    case WM_COMMAND:
      if (CommandId(mp1) == ID_ADD || CommandId(mp1) == ID_DELETE) {
        AkaCommand(page, CommandId(mp1));
        return nullptr;
      }
      // Other commands, such as help, go on to PageDefault.
      break;
    case WM_DESTROY:
      ReleaseData<MySystemData>(page);
      break;
  }
  return PageDefault(page, msg, mp1, mp2);
}

MRESULT OthersPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      AttachData<OthersData>(page);
      // The lines are columns: address, then password from column 21.
      if (auto* list = qobject_cast<QListWidget*>(WinQueryWidget(WinWindowFromID(page, ID_PASSWORD_LIST))))
        list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
      // Refuses white space as it is typed: "abc" is accepted, "a c" is not.
      SetValidator(page, ID_PASSWORD, PatternValidator("\\S*"));
      // The password shows as it is typed, and masked otherwise.
      if (auto* field = qobject_cast<QLineEdit*>(WinQueryWidget(WinWindowFromID(page, ID_PASSWORD))))
        field->setEchoMode(QLineEdit::PasswordEchoOnEdit);
      SetTextLimit(page, ID_NODENR, kNodeNrLimit);
      return nullptr;
    }
    case UM_PAGE_INIT:
      SetTextLimit(page, ID_PASSWORD, kPasswordLimit);
      DataOf<OthersData>(page)->lines = OthersToPage(gConfig.others);
      ShowPasswordLines(page);
      return nullptr;
    case UM_PAGE_STORE:
      // Stores the list of lines alone. Text left in the two entry fields without Add or Change is
      // not saved.
      PageToOthers(DataOf<OthersData>(page)->lines, &gConfig.others);
      return nullptr;
    case WM_CONTROL:
      // The low half of mp1 names the control and the high half says what happened to it.
      if (SHORT1FROMMP(mp1) == ID_PASSWORD_LIST && SHORT2FROMMP(mp1) == LN_SELECT) PasswordLineSelected(page);
      return nullptr;
    case WM_COMMAND:
      if (CommandId(mp1) == ID_ADD || CommandId(mp1) == ID_DELETE || CommandId(mp1) == ID_CHANGE) {
        PasswordCommand(page, CommandId(mp1));
        return nullptr;
      }
      break;
    case WM_DESTROY:
      ReleaseData<OthersData>(page);
      break;
  }
  return PageDefault(page, msg, mp1, mp2);
}

// The Paths, Mail and Launch pages have no commands of their own: one
// procedure fills and reads them by their dialog id.
struct PlainPage {
  // Matched against the window id of the page.
  USHORT dialogId;
  void (*fill)(HWND page);
  // userPresent matters to Paths alone; the lambdas for Mail and Launch drop it.
  void (*store)(HWND page, bool userPresent);
};
constexpr PlainPage kPlainPages[] = {
    {IDD_PATHS, FillPaths, StorePaths},
    {IDD_MAIL, FillMail, [](HWND page, bool) { StoreMail(page); }},
    {IDD_LAUNCH, FillLaunch, [](HWND page, bool) { StoreLaunch(page); }},
};

MRESULT PlainPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const PlainPage* kind = nullptr;
  // Looked up anew for each message, so these pages need no window data. For an id that is not in
  // the table kind stays null, and filling and storing do nothing.
  for (const PlainPage& k : kPlainPages)
    if (k.dialogId == WinQueryWindowUShortId(page)) kind = &k;
  switch (msg) {
    case WM_INITDLG:
      // Four of the six path fields hold directories. The log file and route file name files and
      // get no such validator.
      if (WinQueryWindowUShortId(page) == IDD_PATHS)
        for (USHORT id : {ID_NODELIST_PATH, ID_INBOUND_PATH, ID_NETMAIL_PATH, ID_TEMP_PATH})
          SetValidator(page, id, DirectoryValidator());
      return nullptr;
    case UM_PAGE_INIT:
      if (kind) kind->fill(page);
      return nullptr;
    case UM_PAGE_STORE:
      // A nonzero mp1 means the user is still there to answer warning boxes.
      if (kind) kind->store(page, LONGFROMMP(mp1) != 0);
      return nullptr;
  }
  return PageDefault(page, msg, mp1, mp2);
}

}  // namespace orba::settings
