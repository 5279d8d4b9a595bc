// The dialog templates of the settings notebook and its twelve pages.
// Items are listed in tab order.  Positions are written from the top of the
// page here (rows read like the page) and turned into the window system's
// bottom-left origin when the item is added.
#include "settings/settings_templates.h"

#include "page_controls.h"
#include "platform/dialog.h"
#include "settings/fixed_pages.h"
#include "settings/profile_pages.h"
#include "settings/settings_ids.h"

namespace orba::settings {
namespace {

// Every page has the same size, so the notebook does not change size when
// the user turns pages.
constexpr SHORT kPageWidth = 300;
// Item subtracts positions from this height, so changing it shifts the controls relative to the
// bottom edge, while kBottomRow follows it: 164 - 14 - 4 = 146.
constexpr SHORT kPageHeight = 164;
// Rows of label and field.
constexpr SHORT kFieldHeight = 14;
constexpr SHORT kComboHeight = 16;
constexpr SHORT kButtonHeight = 14;
constexpr SHORT kCheckHeight = 12;
// The bottom row: the profile browser's buttons and Help.
constexpr SHORT kBottomRow = kPageHeight - kButtonHeight - 4;

constexpr ULONG kVisible = WS_VISIBLE;
// For controls the user can reach with the Tab key; labels and group boxes use kVisible alone.
constexpr ULONG kTab = WS_VISIBLE | WS_TABSTOP;

// Collects the items of one page template. The constructor adds the frame, the other methods
// append controls, and nothing reaches the window system until Register is called.
class Page {
 public:
  // The frame has to be the first item, because Register takes the dialog id from it.
  Page(USHORT id, const char* title) { t_.items.push_back({WC_FRAME, title, id, 0, 0, kPageWidth, kPageHeight, 0, 0}); }

  void Item(const char* cls, const char* text, USHORT id, SHORT x, SHORT top, SHORT cx, SHORT cy, ULONG style,
            ULONG ctlData = 0) {
    // Flips the vertical position: a field at top 6 with height 14 gets y = 164 - 6 - 14 = 144.
    // The arithmetic yields int, which braces would refuse to narrow to SHORT without the cast.
    t_.items.push_back({cls, text, id, x, static_cast<SHORT>(kPageHeight - top - cy), cx, cy, style, ctlData});
  }
  // A label on the row of a field at `top`.
  void Label(const char* text, SHORT x, SHORT top, SHORT cx, USHORT id = kNoId) {
    // One unit lower and two shorter than the field, which centres the label on it: beside a field
    // from 6 to 20 it runs from 7 to 19.
    Item(WC_STATIC, text, id, x, top + 1, cx, kFieldHeight - 2, kVisible | SS_TEXT);
  }
  // A label above the field that starts 12 units lower.
  void Caption(const char* text, SHORT x, SHORT top, SHORT cx) {
    // Ten units high, which leaves a gap of two above the field.
    Item(WC_STATIC, text, kNoId, x, top, cx, 10, kVisible | SS_TEXT);
  }
  void Entry(USHORT id, SHORT x, SHORT top, SHORT cx, int limit, ULONG extra = 0) {
    // The text limit travels as the control data of the item.
    Item(WC_ENTRYFIELD, "", id, x, top, cx, kFieldHeight, kTab | extra, static_cast<ULONG>(limit));
  }
  // An editable combination box (CBS_DROPDOWN) or a pick list.
  void Combo(USHORT id, SHORT x, SHORT top, SHORT cx, int limit, bool editable = true) {
    // A pick list takes no typed text, so its page reads the chosen item instead.
    Item(WC_COMBOBOX, "", id, x, top, cx, kComboHeight, kTab | (editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST),
         static_cast<ULONG>(limit));
  }
  // A list with an entry field over it (CBS_SIMPLE): the entries the page
  // adds to and deletes from are always in sight.
  void ListWithEntry(USHORT id, SHORT x, SHORT top, SHORT cx, SHORT cy, int limit) {
    // The height covers the entry field and the list below it together.
    Item(WC_COMBOBOX, "", id, x, top, cx, cy, kTab | CBS_SIMPLE, static_cast<ULONG>(limit));
  }
  void Button(const char* text, USHORT id, SHORT x, SHORT top, SHORT cx = 44) {
    Item(WC_BUTTON, text, id, x, top, cx, kButtonHeight, kTab | BS_PUSHBUTTON);
  }
  void Check(const char* text, USHORT id, SHORT x, SHORT top, SHORT cx) {
    Item(WC_BUTTON, text, id, x, top, cx, kCheckHeight, kTab | BS_AUTOCHECKBOX);
  }
  // The first radio button of a group starts it.
  void Radio(const char* text, USHORT id, SHORT x, SHORT top, SHORT cx, bool first) {
    // WS_GROUP on the first button only makes the following ones share its group, so choosing one
    // clears the others.
    Item(WC_BUTTON, text, id, x, top, cx, kCheckHeight, kTab | BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0));
  }
  void Group(const char* text, SHORT x, SHORT top, SHORT cx, SHORT cy) {
    Item(WC_STATIC, text, kNoId, x, top, cx, cy, kVisible | SS_GROUPBOX);
  }
  // Starts at 250 and is 44 wide, so it ends at 294, six units from the right edge.
  void Help() { Button("~Help", ID_HELP, kPageWidth - 50, kBottomRow); }
  // The profile browser's row at the bottom of the four table pages.
  void Browser() {
    SHORT top = kBottomRow;
    Label("Profiles:", 6, top + 1, 36, ID_PROFILES_LABEL);
    // Empty in the template; ShowCounter writes the text. The id is what lets it find this label.
    Label("", 44, top + 1, 36, ID_COUNTER);
    Button("~<", ID_PREVIOUS, 82, top, 20);
    Button("~>", ID_NEXT, 104, top, 20);
    Button("~Add", ID_ADD, 130, top);
    Button("~Delete", ID_DELETE, 178, top);
    Help();
  }
  // Call it last, once all items are in, since it hands over the template as it stands.
  void Register() { RegisterDialogTemplate(t_.items[0].id, t_); }

 private:
  DialogTemplate t_;
};

// A column of labelled fields: labels at `x`, fields at `fieldX`, a row
// every `pitch` units from `top`.
struct Column {
  // A reference, so the column must not outlive its page.
  Page& page;
  SHORT x, fieldX, labelWidth;
  // The top of the next row. Entry advances it, and a template may add to it to leave a gap
  // between groups.
  SHORT top;
  // With fields 14 high, 18 leaves four units between rows.
  SHORT pitch = 18;
  void Entry(const char* label, USHORT id, SHORT cx, int limit) {
    // The label must come directly before its field, because TieLabelsToFields makes each label
    // the buddy of the child that follows it.
    page.Label(label, x, top, labelWidth);
    page.Entry(id, fieldX, top, cx, limit);
    top += pitch;
  }
};

void MySystemTemplate() {
  Page p(IDD_MYSYSTEM, "My system");
  // Labels run from 6 to 40 and fields start at 42. The six rows begin at 6, 24, 42, 60, 78 and
  // 96.
  Column c{p, 6, 42, 34, 6};
  c.Entry("Sysop", ID_SYSOP, 164, kNameLimit);
  c.Entry("System", ID_SYSTEM, 164, kNameLimit);
  c.Entry("City", ID_CITY, 164, kNameLimit);
  c.Entry("Phone", ID_PHONE, 164, kNameLimit);
  c.Entry("Baud", ID_BAUD, 40, kBaudLimit);
  c.Entry("Flags", ID_FLAGS, 124, kFlagsLimit);
  p.Caption("MainAdr", 214, 6, 80);
  p.Entry(ID_MAINADR, 214, 18, 80, kAddressLimit);
  p.Caption("AKAs", 214, 38, 80);
  // Ends at 122, four units above its two buttons, which together span the same 80 units as the
  // list.
  p.ListWithEntry(ID_AKAS, 214, 50, 80, 72, kAddressLimit);
  p.Button("~Add", ID_ADD, 214, 126, 38);
  p.Button("~Delete", ID_DELETE, 256, 126, 38);
  p.Help();
  p.Register();
}

void OthersTemplate() {
  Page p(IDD_OTHERS, "others");
  p.Caption("NodeNr & SessionPassword", 6, 4, 170);
  // The list box has no entry field of its own; node number and password are typed in the two
  // fields to its right.
  p.Item(WC_LISTBOX, "", ID_PASSWORD_LIST, 6, 16, 176, 118, kTab);
  p.Caption("NodeNr", 190, 16, 100);
  p.Entry(ID_NODENR, 190, 28, 100, kNodeNrLimit);
  p.Caption("Password", 190, 48, 100);
  p.Entry(ID_PASSWORD, 190, 60, 56, kPasswordLimit);
  p.Button("~Add", ID_ADD, 190, 82, 48);
  p.Button("~Delete", ID_DELETE, 242, 82, 48);
  p.Button("~Change", ID_CHANGE, 190, 100, 48);
  p.Help();
  p.Register();
}

void PathsTemplate() {
  Page p(IDD_PATHS, "Paths");
  // Fields begin at 62 and are 232 wide, so they end at 294, in line with the right edge of the
  // Help button.
  Column c{p, 6, 62, 54, 6};
  c.Entry("Nodelist V7", ID_NODELIST_PATH, 232, kPathLimit);
  c.Entry("Inbound ", ID_INBOUND_PATH, 232, kPathLimit);
  c.Entry("Netmail", ID_NETMAIL_PATH, 232, kPathLimit);
  c.Entry("Temp", ID_TEMP_PATH, 232, kPathLimit);
  c.Entry("Logfile", ID_LOGFILE, 232, kPathLimit);
  c.Entry("Routefile", ID_ROUTEFILE, 232, kPathLimit);
  p.Help();
  p.Register();
}

void MailTemplate() {
  Page p(IDD_MAIL, "Mail");
  p.Check("~Boss-routing", ID_BOSS_ROUTING, 8, 8, 120);
  p.Check("Dial ~Points", ID_DIAL_POINTS, 8, 24, 120);
  p.Check("~Initial Hold", ID_INITIAL_HOLD, 8, 40, 120);
  p.Check("dial ~CM only", ID_CM_ONLY, 8, 56, 120);
  p.Check("Save PresParams", ID_SAVE_PRESPARAMS, 8, 72, 120);
  p.Group("Pickup mail", 144, 4, 150, 66);
  // Only this button starts the group; passing true for a later one would split the choice in two.
  p.Radio("~all", ID_PICKUP_ALL, 152, 18, 136, true);
  p.Radio("p~rimary address only", ID_PICKUP_PRIMARY, 152, 34, 136, false);
  p.Radio("~not at all", ID_PICKUP_NONE, 152, 50, 136, false);
  p.Help();
  p.Register();
}

void LaunchTemplate() {
  Page p(IDD_LAUNCH, "Launch");
  Column c{p, 6, 56, 48, 6};
  c.Entry("Program", ID_PROGRAM, 238, kLaunchLimit);
  c.Entry("Arguments", ID_ARGUMENTS, 238, kLaunchLimit);
  // The column's second row ends at 38, so the box at 46 clears it.
  p.Group("Launch", 6, 46, 140, 66);
  p.Radio("never", ID_LAUNCH_NEVER, 14, 60, 124, true);
  p.Radio("always", ID_LAUNCH_ALWAYS, 14, 76, 124, false);
  p.Radio("data received", ID_LAUNCH_DATA, 14, 92, 124, false);
  p.Help();
  p.Register();
}

void ComPortTemplate() {
  Page p(IDD_COMPORT, "COMPort");
  p.Label("COM", 6, 6, 50);
  p.Combo(ID_DEVICE, 60, 6, 100, kDeviceLimit);
  p.Label("Baudrate", 6, 26, 50);
  p.Combo(ID_BAUDRATE, 60, 26, 60, kNumberLimit);
  p.Group("Data/Parity/Stop", 6, 46, 154, 38);
  // One character is enough, as the validator admits a single digit from 5 to 8 and StoreComPort
  // reads back one.
  p.Combo(ID_DATABITS, 14, 60, 42, 1);
  // Parity and stop bits are pick lists, matching StoreComPort, which reads them with ChosenItem
  // rather than as text.
  p.Combo(ID_PARITY, 62, 60, 42, 1, false);
  p.Combo(ID_STOPBITS, 110, 60, 42, 1, false);
  p.Label("Flags 1-2-3", 6, 90, 50);
  // The limit of two matches the two hex digits that the validator and StoreComPort work with.
  p.Entry(ID_FLAGS1, 60, 90, 24, 2);
  p.Entry(ID_FLAGS2, 88, 90, 24, 2);
  p.Entry(ID_FLAGS3, 116, 90, 24, 2);
  p.Label("Codename:", 6, 110, 50);
  p.Entry(ID_CODENAME, 60, 110, 100, kCodenameLimit);
  p.Browser();
  p.Register();
}

void IsdnPortTemplate() {
  Page p(IDD_ISDNPORT, "ISDNPort");
  Column c{p, 6, 100, 90, 6};
  c.Entry("Max. Messages", ID_MAX_MESSAGES, 40, kNumberLimit);
  c.Entry("Max. B2-Connections", ID_MAX_B2_CONNECTIONS, 40, kNumberLimit);
  c.Entry("Max. B2-Blocks", ID_MAX_B2_BLOCKS, 40, kNumberLimit);
  c.Entry("Max. B2-Blocklen", ID_MAX_B2_BLOCKLEN, 40, kNumberLimit);
  // Sets the codename apart from the numbers: the fifth row moves from 78 to 82.
  c.top += 4;
  c.Entry("Codename:", ID_CODENAME, 100, kCodenameLimit);
  p.Browser();
  p.Register();
}

void ModemTemplate() {
  Page p(IDD_MODEM, "Modem");
  Column c{p, 6, 62, 54, 6};
  c.Entry("Initialize", ID_INIT, 232, kInitLimit);
  c.Entry("Dial Prefix", ID_DIAL_PREFIX, 164, kDialPrefixLimit);
  c.Entry("Dial Suffix", ID_DIAL_SUFFIX, 84, kDialSuffixLimit);
  // The same small gap, here between the command strings and the dial numbers, moves the fourth
  // row from 60 to 64.
  c.top += 4;
  c.Entry("Max redial", ID_MAX_REDIAL, 40, kNumberLimit);
  c.Entry("Dial timeout", ID_DIAL_TIMEOUT, 40, kNumberLimit);
  c.Entry("Dial intervall", ID_DIAL_INTERVAL, 40, kNumberLimit);
  p.Browser();
  p.Register();
}

void ResultsTemplate() {
  Page p(IDD_RESULTS, "Results");
  p.Group("resultcode is:", 6, 4, 110, 66);
  p.Radio("~positive", ID_POSITIVE, 14, 18, 96, true);
  p.Radio("~negative", ID_NEGATIVE, 14, 34, 96, false);
  p.Radio("~indifferent", ID_INDIFFERENT, 14, 50, 96, false);
  // Three boxes in one place; the radio buttons choose the one shown.
  p.ListWithEntry(ID_POSITIVE_BOX, 126, 8, 84, 66, kResultLimit);
  // Shares its rectangle with the other two, so all three must keep equal positions and sizes or
  // the list would jump when the kind changes.
  p.ListWithEntry(ID_NEGATIVE_BOX, 126, 8, 84, 66, kResultLimit);
  p.ListWithEntry(ID_INDIFFERENT_BOX, 126, 8, 84, 66, kResultLimit);
  p.Button("~Add", ID_ADD, 216, 8, 40);
  p.Button("~Delete", ID_DELETE, 216, 26, 40);
  // Tall and word-wrapped, because ShowResultListText puts running text here. It ends at 134,
  // above the Help button at 146.
  p.Item(WC_STATIC, "", ID_RESULT_MEANING, 6, 78, 288, 56, kVisible | SS_TEXT | DT_WORDBREAK);
  p.Help();
  p.Register();
}

// Both Qualify dialogs get the same control ids and differ only in their dialog id, which is why
// one page procedure can serve them.
void QualifyTemplate(USHORT id) {
  Page p(id, "Qualify");
  p.Caption("Portcode", 6, 4, 100);
  p.ListWithEntry(ID_PORTCODES, 6, 16, 100, 62, kPortCodeLimit);
  p.Button("~Add", ID_ADD_PORTCODE, 112, 16);
  p.Button("~Delete", ID_DELETE_PORTCODE, 160, 16);
  p.Caption("Modem-type", 6, 82, 100);
  p.ListWithEntry(ID_MODEMTYPES, 6, 94, 100, 66, kModemTypeLimit);
  // No tilde on this pair, since the port code buttons above already use A and D as mnemonics on
  // the same page.
  p.Button("Add", ID_ADD_MODEMTYPE, 112, 94);
  p.Button("Delete", ID_DELETE_MODEMTYPE, 160, 94);
  p.Help();
  p.Register();
}

void IsdnTemplate() {
  Page p(IDD_ISDN, "ISDN");
  // Tighter than the usual 18 so that six B2 rows fit: the last starts at 14 + 5 * 16 = 94 and
  // ends at 108, inside the box that ends at 110. With 18 it would end at 118, where the dial row
  // begins.
  constexpr SHORT kPitch = 16;
  p.Group("Connection", 6, 2, 140, 78);
  Column conn{p, 12, 96, 80, 14, kPitch};
  conn.Entry("B-Channel", ID_B_CHANNEL, 42, kNumberLimit);
  conn.Entry("Info-Mask", ID_INFO_MASK, 42, kNumberLimit);
  conn.Entry("Service", ID_SERVICE, 42, kNumberLimit);
  conn.Entry("Add.Service", ID_ADD_SERVICE, 42, kNumberLimit);
  p.Group("B2 Protocol", 152, 2, 142, 108);
  Column b2{p, 158, 244, 80, 14, kPitch};
  b2.Entry("Protocol", ID_B2_PROTOCOL, 42, kNumberLimit);
  b2.Entry("Frames", ID_B2_FRAMES, 42, kNumberLimit);
  b2.Entry("Address A", ID_B2_ADDRESS_A, 42, kNumberLimit);
  b2.Entry("Address B", ID_B2_ADDRESS_B, 42, kNumberLimit);
  b2.Entry("Modulo", ID_B2_MODULO, 42, kNumberLimit);
  b2.Entry("Windowsize", ID_B2_WINDOWSIZE, 42, kNumberLimit);
  p.Group("B3 Protocol", 6, 82, 140, 28);
  // Starts at 94, level with the sixth B2 row in the box beside it.
  Column b3{p, 12, 96, 80, 94, kPitch};
  b3.Entry("Protocol", ID_B3_PROTOCOL, 42, kNumberLimit);
  // The dial values on one row.
  SHORT top = 118;
  // Three label and field pairs share this row; it ends at 132 and so stays clear of the browser's
  // buttons at 146.
  p.Label("Max redial", 6, top, 46);
  p.Entry(ID_MAX_REDIAL, 54, top, 36, kNumberLimit);
  p.Label("Dial t/o", 100, top, 40);
  p.Entry(ID_DIAL_TIMEOUT, 142, top, 36, kNumberLimit);
  p.Label("Dial inter.", 188, top, 48);
  p.Entry(ID_DIAL_INTERVAL, 238, top, 36, kNumberLimit);
  p.Browser();
  p.Register();
}

// Built without Page, because this frame has its own size and needs a title bar, system menu and
// border in its control data.
void NotebookTemplate() {
  DialogTemplate t;
  // The notebook control fills the dialog; the dialog takes the size the
  // notebook needs for the pages once they are inserted.
  t.items.push_back({WC_FRAME, "Settings", IDD_SETTINGS, 0, 0, kPageWidth + 16, kPageHeight + 48, WS_VISIBLE,
                     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER});
  // OpenNotebook looks this control up by ID_NOTEBOOK and inserts the pages into it.
  t.items.push_back({WC_NOTEBOOK, "", ID_NOTEBOOK, 0, 0, kPageWidth + 16, kPageHeight + 48, WS_VISIBLE | WS_TABSTOP, 0});
  RegisterDialogTemplate(IDD_SETTINGS, t);
}

}  // namespace

// Has to run before the notebook is opened, because the dialog and its pages are loaded by
// template id. RunSettingsNotebook does this on its first call only.
void RegisterSettingsTemplates() {
  NotebookTemplate();
  MySystemTemplate();
  OthersTemplate();
  PathsTemplate();
  MailTemplate();
  LaunchTemplate();
  ComPortTemplate();
  IsdnPortTemplate();
  ModemTemplate();
  ResultsTemplate();
  QualifyTemplate(IDD_MODEM_QUALIFY);
  IsdnTemplate();
  QualifyTemplate(IDD_ISDN_QUALIFY);
}

}  // namespace orba::settings
