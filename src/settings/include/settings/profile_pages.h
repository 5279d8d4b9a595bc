// The pages of the four tables as plain data: what the COM port, ISDN port,
// Modem (with its Results and Qualify pages) and ISDN (with its Qualify page)
// pages show of one entry, how an entry is put on them and read back, and
// the list commands of the Results and Qualify pages.  Qt-free.
//
// Main thread only.  Commands return false when they refuse (the page
// beeps); a refused command changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"

namespace orba::settings {

inline constexpr int kDeviceLimit = 19;
inline constexpr int kCodenameLimit = 19;
inline constexpr int kInitLimit = 79;
inline constexpr int kDialPrefixLimit = 39;
inline constexpr int kDialSuffixLimit = 19;
inline constexpr int kResultLimit = 14;
inline constexpr int kPortCodeLimit = 19;
inline constexpr int kNumberLimit = 5;        // an unsigned 16-bit number
inline constexpr int kStoredModemTypes = 19;  // the 20th slot holds the end mark
inline constexpr int16_t kModemTypesEnd = 256;
inline constexpr int kModemTypeLimit = 9;  // digits of a typed modem type

// The choices of the COM port page's boxes, in list order.
extern const std::vector<std::string> kBaudRates;  // "2400" ... "57600"
extern const std::vector<std::string> kDataBits;   // "8", "7", "6", "5"
extern const std::vector<std::string> kParities;   // "N", "O", "E", "1", "0": index = parity
extern const std::vector<std::string> kStopBits;   // "1", "2", "X" (1.5)

// The serial devices of this machine that the COM box offers, in natural
// order (ttyS2 before ttyS10), followed by "TCP", the virtual modem.  Names
// that do not fit the device field are left out.
std::vector<std::string> SerialDevices(const std::string& devDir = "/dev");

struct ComPortPage {
  std::string device, baud, dataBits, parity, stopBits;
  std::string flags[3];  // fbCtlHndShake, fbFlowReplace, fbTimeout in hex
  std::string codename;
};
ComPortPage ComPortToPage(const PortEntry& entry);
// Only the fields on the page change; the time-outs and the four characters
// of the device control block keep their values.
void PageToComPort(const ComPortPage& page, PortEntry* entry);
// A new COM port is the virtual modem (device and codename "TCP", 38400
// 8N1) with the device control block that reading the profile gives every
// port (60 s write time-out, XON 0x11, XOFF 0x13) and the flags a modem on
// a serial line wants (DTR on, RTS/CTS handshake), so that changing the
// device to a serial one is all a modem needs.
void NewComPort(PortEntry* entry);

struct IsdnPortPage {
  std::string maxMessages, maxB2Connections, maxB2Blocks, maxB2BlockLen, codename;
};
IsdnPortPage IsdnPortToPage(const IsdnPortEntry& entry);
void PageToIsdnPort(const IsdnPortPage& page, IsdnPortEntry* entry);

// The result texts of a modem profile, one sorted list per kind.
enum ResultKind { kPositive, kNegative, kIndifferent, kResultKinds };
struct ResultsPage {
  std::vector<std::string> lists[kResultKinds];
};
// What the Results page says under the list shown: what a modem line that
// one of its entries matches does to the dial, how entries match, and the
// entries themselves (the box shows only the one picked).
std::string ResultListText(ResultKind kind, const std::vector<std::string>& entries);
bool AddResult(ResultsPage* page, ResultKind kind, std::string_view text);
bool DeleteResult(ResultsPage* page, ResultKind kind, std::string_view text);

// Port codes and modem types of a profile, both sorted as text.
struct QualifyPage {
  std::vector<std::string> portCodes;
  std::vector<std::string> modemTypes;  // "%d", 0 to 255
};
bool AddPortCode(QualifyPage* page, std::string_view text);
bool DeletePortCode(QualifyPage* page, std::string_view text);
// The text must be an unsigned number (for Delete also a negative one, as
// stored profiles may list); it is taken modulo 256.
bool AddModemType(QualifyPage* page, std::string_view text);
bool DeleteModemType(QualifyPage* page, std::string_view text);

// A new modem profile works with the virtual modem as it is and with most
// Hayes modems: a reset, ATDT, the usual result lines (the echo of the
// commands and OK among the indifferent ones), port code "TCP" and the
// modem type orba-nlc gives nodes it calls over TCP.
void NewModem(ModemProfile* entry);
// A new ISDN profile has an empty modem-type list (the end mark in slot 0).
void NewIsdn(IsdnProfile* entry);

struct ModemPage {
  std::string init, dialPrefix, dialSuffix, maxRedial, dialTimeout, dialInterval;
  ResultsPage results;
  QualifyPage qualify;
};
ModemPage ModemToPage(const ModemProfile& entry);
void PageToModem(const ModemPage& page, ModemProfile* entry);

// The fourteen numbers of an ISDN profile in field order: bChannel,
// infoMask, service, addService, the six B2 values, b3Protocol,
// maxRedial, dialTimeout, dialInterval.
inline constexpr int kIsdnNumbers = 14;
struct IsdnPage {
  std::string numbers[kIsdnNumbers];
  QualifyPage qualify;
};
IsdnPage IsdnToPage(const IsdnProfile& entry);
void PageToIsdn(const IsdnPage& page, IsdnProfile* entry);

}  // namespace orba::settings
