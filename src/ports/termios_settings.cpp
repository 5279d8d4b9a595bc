/*
 * Translates a port's settings record to termios and back, using the same tables both ways. Going
 * out, a rate, size or parity without a counterpart keeps its old termios value and makes the
 * result EINVAL, while the other fields are still applied. Coming back, only the fields derived
 * from termios are overwritten.
 */
#include "ports/termios_settings.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace orba {

namespace {

struct RateCode {
  uint16_t bitsPerSecond;
  speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},   {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200}, {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600},
};

// The index is dataBits - 5: 7 data bits pick entry 2, CS7, and the way back computes 5 + 2.
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
// none, odd, even, mark, space
constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                PARENB | CMSPAR};

constexpr uint8_t kCtsOutputHandshake = 0x08;  // fbCtlHndShake
constexpr uint8_t kAutoTransmitXon = 0x01;     // fbFlowReplace
constexpr uint8_t kAutoReceiveXon = 0x02;
constexpr uint8_t kRtsModeMask = 0xC0;
constexpr uint8_t kRtsInputHandshake = 0x80;

}  // namespace

int SettingsToTermios(const PortSettings& s, termios* tio) {
  int rc = 0;
  auto rate = std::find_if(std::begin(kRates), std::end(kRates),
                           [&](const RateCode& r) { return r.bitsPerSecond == s.baudRate; });
  if (rate != std::end(kRates)) {
    cfsetispeed(tio, rate->code);
    cfsetospeed(tio, rate->code);
  } else {
    rc = EINVAL;
  }
  if (s.dataBits >= 5 && s.dataBits <= 8) {
    tio->c_cflag = (tio->c_cflag & ~CSIZE) | kSizes[s.dataBits - 5];
  } else {
    rc = EINVAL;
  }
  if (s.parity < std::size(kParity)) {
    tio->c_cflag = (tio->c_cflag & ~(PARENB | PARODD | CMSPAR)) | kParity[s.parity];
  } else {
    rc = EINVAL;
  }
  // 1.5 stop bits do not exist here; 2 is the nearer safe choice.
  if (s.stopBits == 0) {
    tio->c_cflag &= ~CSTOPB;
  } else {
    tio->c_cflag |= CSTOPB;
  }
  // CRTSCTS switches both directions together, so either handshake in the record turns it on. The
  // RTS mode is compared as a whole two-bit field: 0x80 matches, 0xC0 does not.
  bool hardwareFlow = (s.fbCtlHndShake & kCtsOutputHandshake) ||
                      (s.fbFlowReplace & kRtsModeMask) == kRtsInputHandshake;
  tio->c_cflag = hardwareFlow ? (tio->c_cflag | CRTSCTS) : (tio->c_cflag & ~CRTSCTS);
  tio->c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.fbFlowReplace & kAutoTransmitXon) tio->c_iflag |= IXON;
  if (s.fbFlowReplace & kAutoReceiveXon) tio->c_iflag |= IXOFF;
  // A zero character in the record selects the usual XON (0x11) or XOFF (0x13).
  tio->c_cc[VSTART] = s.bXONChar ? s.bXONChar : 0x11;
  tio->c_cc[VSTOP] = s.bXOFFChar ? s.bXOFFChar : 0x13;
  return rc;
}

void TermiosToSettings(const termios& tio, PortSettings* s) {
  // Stays 0 when the termios speed is not in the table.
  s->baudRate = 0;
  for (const RateCode& r : kRates)
    if (r.code == cfgetospeed(&tio)) s->baudRate = r.bitsPerSecond;
  auto size = std::find(std::begin(kSizes), std::end(kSizes), tio.c_cflag & CSIZE);
  s->dataBits = static_cast<uint8_t>(5 + (size - std::begin(kSizes)));
  tcflag_t parity = tio.c_cflag & (PARENB | PARODD | CMSPAR);
  // Without PARENB the other two bits have no effect; clearing them makes the search find entry 0.
  // With PARENB set, the four combinations are entries 1 to 4, so the search always succeeds.
  if (!(parity & PARENB)) parity = 0;
  s->parity = static_cast<uint8_t>(std::find(std::begin(kParity), std::end(kParity), parity) -
                                   std::begin(kParity));
  // A record applied with 1 (1.5 stop bits) therefore reads back as 2.
  s->stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
  // Bits outside the mask are kept, here and in fbFlowReplace, so the caller must pass an
  // initialised record.
  s->fbCtlHndShake = (s->fbCtlHndShake & ~kCtsOutputHandshake) |
                     ((tio.c_cflag & CRTSCTS) ? kCtsOutputHandshake : 0);
  s->fbFlowReplace = (s->fbFlowReplace & ~(kAutoTransmitXon | kAutoReceiveXon)) |
                     ((tio.c_iflag & IXON) ? kAutoTransmitXon : 0) |
                     ((tio.c_iflag & IXOFF) ? kAutoReceiveXon : 0);
  s->bXONChar = tio.c_cc[VSTART];
  s->bXOFFChar = tio.c_cc[VSTOP];
}

}  // namespace orba
