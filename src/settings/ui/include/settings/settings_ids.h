// Dialog and control ids of the settings notebook and its pages.
#pragma once

#include "platform/pm_types.h"

namespace orba::settings {

// Dialogs.
inline constexpr USHORT IDD_SETTINGS = 1000;
// The id of a page's dialog is also the window id of the page: NotebookSibling finds this page by
// it, and the help panel is chosen by it. The items of a page mostly count up from its number,
// here 1201 to 1210.
inline constexpr USHORT IDD_MYSYSTEM = 1200;
inline constexpr USHORT IDD_OTHERS = 1300;
// PlainPageProc picks the fill and store functions for this page, Mail and Launch by these ids, so
// each needs its row in kPlainPages.
inline constexpr USHORT IDD_PATHS = 1400;
inline constexpr USHORT IDD_MAIL = 1600;
inline constexpr USHORT IDD_LAUNCH = 2300;
inline constexpr USHORT IDD_COMPORT = 1100;
inline constexpr USHORT IDD_ISDNPORT = 2000;
inline constexpr USHORT IDD_MODEM = 1500;
inline constexpr USHORT IDD_RESULTS = 1700;
inline constexpr USHORT IDD_MODEM_QUALIFY = 1900;
inline constexpr USHORT IDD_ISDN = 1800;
inline constexpr USHORT IDD_ISDN_QUALIFY = 2100;

inline constexpr USHORT ID_NOTEBOOK = 1001;
// One id for the help button of different pages; PageDefault tells them apart by the page's window
// id.
inline constexpr USHORT ID_HELP = 10;
// Shared by several pages.
inline constexpr USHORT ID_ADD = 1209;
// Numbered in the range of My system, yet the others page answers to both as well. Each page
// procedure gives them its own meaning: AKAs there, password lines here.
inline constexpr USHORT ID_DELETE = 1210;

// My system.
inline constexpr USHORT ID_MAINADR = 1201;
// A combination box: its entry field supplies the address to add or delete, its list shows the
// AKAs.
inline constexpr USHORT ID_AKAS = 1202;
inline constexpr USHORT ID_SYSOP = 1203;
inline constexpr USHORT ID_SYSTEM = 1204;
inline constexpr USHORT ID_CITY = 1205;
inline constexpr USHORT ID_PHONE = 1206;
// Takes a number from 0 to 65535 or stays empty.
inline constexpr USHORT ID_BAUD = 1207;
inline constexpr USHORT ID_FLAGS = 1208;

// others.
inline constexpr USHORT ID_PASSWORD_LIST = 1301;
// Selecting a line in the list fills this field and the next one.
inline constexpr USHORT ID_NODENR = 1302;
inline constexpr USHORT ID_PASSWORD = 1303;
// Handled by the others page alone; AKAs can just be added and deleted.
inline constexpr USHORT ID_CHANGE = 1304;

// Paths.
inline constexpr USHORT ID_NODELIST_PATH = 1401;
inline constexpr USHORT ID_INBOUND_PATH = 1402;
inline constexpr USHORT ID_NETMAIL_PATH = 1403;
inline constexpr USHORT ID_TEMP_PATH = 1404;
// This and the next id name files, while the four before them name directories and are validated
// as such.
inline constexpr USHORT ID_LOGFILE = 1405;
inline constexpr USHORT ID_ROUTEFILE = 1406;

// Mail.
inline constexpr USHORT ID_BOSS_ROUTING = 1601;
inline constexpr USHORT ID_DIAL_POINTS = 1602;
// This and the next two are one choice, which StoreMail reads in this order.
inline constexpr USHORT ID_PICKUP_ALL = 1603;
inline constexpr USHORT ID_PICKUP_PRIMARY = 1604;
inline constexpr USHORT ID_PICKUP_NONE = 1605;
inline constexpr USHORT ID_INITIAL_HOLD = 1606;
inline constexpr USHORT ID_CM_ONLY = 1607;
inline constexpr USHORT ID_SAVE_PRESPARAMS = 1608;

// Launch.
inline constexpr USHORT ID_ARGUMENTS = 2301;
// The button ids do not follow the stored values: always is 1, data is 2 and never is 0, so the
// page code maps them one by one.
inline constexpr USHORT ID_LAUNCH_ALWAYS = 2303;
inline constexpr USHORT ID_LAUNCH_DATA = 2304;
inline constexpr USHORT ID_PROGRAM = 2305;
inline constexpr USHORT ID_LAUNCH_NEVER = 2307;

// The profile browser.
inline constexpr USHORT ID_PROFILES_LABEL = 1110;
// The browser ids share the 1100 range with the COM port items, which end at 1109.
inline constexpr USHORT ID_PREVIOUS = 1112;
inline constexpr USHORT ID_NEXT = 1113;
inline constexpr USHORT ID_COUNTER = 1114;

// COM port.
inline constexpr USHORT ID_BAUDRATE = 1101;
inline constexpr USHORT ID_DATABITS = 1102;
inline constexpr USHORT ID_PARITY = 1103;
inline constexpr USHORT ID_STOPBITS = 1104;
inline constexpr USHORT ID_DEVICE = 1105;
inline constexpr USHORT ID_FLAGS1 = 1106;
inline constexpr USHORT ID_FLAGS2 = 1107;
inline constexpr USHORT ID_FLAGS3 = 1108;
inline constexpr USHORT ID_CODENAME = 1109;

// ISDN port.
inline constexpr USHORT ID_MAX_MESSAGES = 2001;
inline constexpr USHORT ID_MAX_B2_CONNECTIONS = 2002;
inline constexpr USHORT ID_MAX_B2_BLOCKS = 2004;
inline constexpr USHORT ID_MAX_B2_BLOCKLEN = 2008;

// Modem (the last three also on the ISDN page).
inline constexpr USHORT ID_INIT = 1501;
inline constexpr USHORT ID_DIAL_INTERVAL = 1503;
inline constexpr USHORT ID_DIAL_PREFIX = 1504;
// From here to ID_MAX_REDIAL the ids serve the ISDN page too, although its own items are numbered
// from 1802. New ISDN items must not reuse them.
inline constexpr USHORT ID_DIAL_SUFFIX = 1505;
inline constexpr USHORT ID_DIAL_TIMEOUT = 1506;
inline constexpr USHORT ID_MAX_REDIAL = 1507;

// Results.
inline constexpr USHORT ID_POSITIVE_BOX = 1701;
inline constexpr USHORT ID_POSITIVE = 1702;
inline constexpr USHORT ID_NEGATIVE = 1703;
inline constexpr USHORT ID_INDIFFERENT = 1704;
inline constexpr USHORT ID_NEGATIVE_BOX = 1705;
inline constexpr USHORT ID_INDIFFERENT_BOX = 1706;
inline constexpr USHORT ID_RESULT_MEANING = 1707;  // what a line in the shown list does

// Qualify.
inline constexpr USHORT ID_PORTCODES = 1902;
inline constexpr USHORT ID_MODEMTYPES = 1903;
// Model types and port codes each have their own add and delete id, which the single shared pair
// could not tell apart.
inline constexpr USHORT ID_ADD_MODEMTYPE = 1904;
inline constexpr USHORT ID_DELETE_MODEMTYPE = 1905;
inline constexpr USHORT ID_ADD_PORTCODE = 1906;
inline constexpr USHORT ID_DELETE_PORTCODE = 1907;

// ISDN.
inline constexpr USHORT ID_INFO_MASK = 1802;
inline constexpr USHORT ID_B_CHANNEL = 1803;
inline constexpr USHORT ID_SERVICE = 1806;
inline constexpr USHORT ID_ADD_SERVICE = 1808;
inline constexpr USHORT ID_B2_PROTOCOL = 1810;
inline constexpr USHORT ID_B2_FRAMES = 1812;
inline constexpr USHORT ID_B2_ADDRESS_A = 1814;
inline constexpr USHORT ID_B2_ADDRESS_B = 1816;
inline constexpr USHORT ID_B2_MODULO = 1818;
inline constexpr USHORT ID_B2_WINDOWSIZE = 1820;
inline constexpr USHORT ID_B3_PROTOCOL = 1826;

}  // namespace orba::settings
