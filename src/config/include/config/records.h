// The configuration records.  Each is held in memory in exactly the layout
// that is stored, byte for byte, as one value of the profile "ORBA.INI"
// (application "Orba", key = record name), so these layouts are the file
// format.  Texts are zero-terminated within their width; bytes after the
// terminator are kept as they are.
//
// Owner: the process-wide ConfigStore (config/config_store.h).  Written only
// on the main thread while no worker runs; read by everyone without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fido/address.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record layouts are little-endian");

#pragma pack(push, 1)

inline constexpr int kMaxAkas = 20;
inline constexpr int kMaxPasswords = 20;
inline constexpr int kMaxResults = 10;
inline constexpr int kMaxPortCodes = 5;
inline constexpr int kModemTypeSlots = 20;

struct MySystem {
  FidoAddress mainAddress;
  FidoAddress akas[kMaxAkas];  // ends at the first entry whose net is 0
  char sysop[40];
  char systemName[40];
  char city[40];
  char phone[40];
  char flags[30];
  uint16_t baud;
};
static_assert(sizeof(MySystem) == 360);
static_assert(offsetof(MySystem, akas) == 8);
static_assert(offsetof(MySystem, sysop) == 168);
static_assert(offsetof(MySystem, systemName) == 208);
static_assert(offsetof(MySystem, city) == 248);
static_assert(offsetof(MySystem, phone) == 288);
static_assert(offsetof(MySystem, flags) == 328);
static_assert(offsetof(MySystem, baud) == 358);

struct PasswordEntry {
  FidoAddress address;  // a component may be -1 ("any")
  char password[10];    // at most 8 characters
};
static_assert(sizeof(PasswordEntry) == 18);
static_assert(offsetof(PasswordEntry, password) == 8);

struct Others {
  PasswordEntry passwords[kMaxPasswords];  // ends at the first entry whose net is 0
};
static_assert(sizeof(Others) == 360);

struct Paths {
  char nodelistPath[60];  // directories end in the path separator
  char inboundPath[60];
  char netmailPath[60];
  char tempPath[60];
  char logFile[60];
  char routeFile[60];
};
static_assert(sizeof(Paths) == 360);
static_assert(offsetof(Paths, inboundPath) == 60);
static_assert(offsetof(Paths, netmailPath) == 120);
static_assert(offsetof(Paths, tempPath) == 180);
static_assert(offsetof(Paths, logFile) == 240);
static_assert(offsetof(Paths, routeFile) == 300);

struct Mail {
  uint32_t bossRouting;
  uint32_t dialPoints;
  uint32_t initialHold;
  uint32_t cmOnly;
  uint32_t savePresParams;
  char pickup[4];  // "PUA", "PUP" or "NPU"; anything else counts as "NPU"
};
static_assert(sizeof(Mail) == 24);
static_assert(offsetof(Mail, dialPoints) == 4);
static_assert(offsetof(Mail, initialHold) == 8);
static_assert(offsetof(Mail, cmOnly) == 12);
static_assert(offsetof(Mail, savePresParams) == 16);
static_assert(offsetof(Mail, pickup) == 20);

struct Launch {
  char program[100];
  char arguments[100];
  uint8_t launchWhen;  // 0 never, 1 after every session, 2 after sessions that received data
};
static_assert(sizeof(Launch) == 201);
static_assert(offsetof(Launch, arguments) == 100);
static_assert(offsetof(Launch, launchWhen) == 200);

// Port states.
inline constexpr uint8_t PORT_FREE = 0;
inline constexpr uint8_t PORT_IN_USE = 1;
inline constexpr uint8_t PORT_UNAVAILABLE = 2;

// The first 16 bytes of a COM port entry: line settings and the serial
// driver's device control block (bytes 5 to 15).
struct PortSettings {
  uint16_t baudRate;
  uint8_t dataBits;  // 5 to 8
  uint8_t parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits;  // 0 = 1, 1 = 1.5, 2 = 2
  uint16_t usWriteTimeout;  // hundredths of a second
  uint16_t usReadTimeout;
  uint8_t fbCtlHndShake;
  uint8_t fbFlowReplace;
  uint8_t fbTimeout;
  uint8_t bErrorReplacementChar;
  uint8_t bBreakReplacementChar;
  uint8_t bXONChar;
  uint8_t bXOFFChar;
};
static_assert(sizeof(PortSettings) == 16);
static_assert(offsetof(PortSettings, dataBits) == 2);
static_assert(offsetof(PortSettings, parity) == 3);
static_assert(offsetof(PortSettings, stopBits) == 4);
static_assert(offsetof(PortSettings, usWriteTimeout) == 5);
static_assert(offsetof(PortSettings, usReadTimeout) == 7);
static_assert(offsetof(PortSettings, fbCtlHndShake) == 9);
static_assert(offsetof(PortSettings, fbFlowReplace) == 10);
static_assert(offsetof(PortSettings, fbTimeout) == 11);
static_assert(offsetof(PortSettings, bErrorReplacementChar) == 12);
static_assert(offsetof(PortSettings, bBreakReplacementChar) == 13);
static_assert(offsetof(PortSettings, bXONChar) == 14);
static_assert(offsetof(PortSettings, bXOFFChar) == 15);

// One element of the COMPort table.
struct PortEntry {
  PortSettings settings;
  char device[20];    // "COM1".."COM20", a device path, or "TCP" (the virtual modem)
  char codename[20];  // the user's name; modem profiles select ports by it
  uint32_t handle;    // run time
  uint8_t state;      // run time: PORT_FREE, PORT_IN_USE, PORT_UNAVAILABLE
  uint8_t unused[3];
};
static_assert(sizeof(PortEntry) == 64);
static_assert(offsetof(PortEntry, device) == 16);
static_assert(offsetof(PortEntry, codename) == 36);
static_assert(offsetof(PortEntry, handle) == 56);
static_assert(offsetof(PortEntry, state) == 60);

// One element of the ISDNPort table.
struct IsdnPortEntry {
  uint16_t maxMessages;
  uint16_t maxB2Connections;
  uint16_t maxB2Blocks;
  uint16_t maxB2BlockLen;
  char codename[20];
  uint16_t applId;  // run time
  uint8_t state;    // run time
  uint8_t unused;
};
static_assert(sizeof(IsdnPortEntry) == 32);
static_assert(offsetof(IsdnPortEntry, maxB2Connections) == 2);
static_assert(offsetof(IsdnPortEntry, maxB2Blocks) == 4);
static_assert(offsetof(IsdnPortEntry, maxB2BlockLen) == 6);
static_assert(offsetof(IsdnPortEntry, codename) == 8);
static_assert(offsetof(IsdnPortEntry, applId) == 28);
static_assert(offsetof(IsdnPortEntry, state) == 30);

using ResultText = char[15];
using PortCode = char[20];

// One element of the Modem table.
struct ModemProfile {
  char init[80];
  char dialPrefix[40];
  char dialSuffix[20];
  ResultText positiveResults[kMaxResults];  // each list ends at its first empty text
  ResultText negativeResults[kMaxResults];
  ResultText otherResults[kMaxResults];
  int16_t dialInterval;  // seconds
  uint16_t dialTimeout;  // seconds
  uint16_t maxRedial;
  PortCode portCodes[kMaxPortCodes];
  int16_t modemTypes[kModemTypeSlots];  // ends at the first value above 255
};
static_assert(sizeof(ModemProfile) == 736);
static_assert(offsetof(ModemProfile, dialPrefix) == 80);
static_assert(offsetof(ModemProfile, dialSuffix) == 120);
static_assert(offsetof(ModemProfile, positiveResults) == 140);
static_assert(offsetof(ModemProfile, negativeResults) == 290);
static_assert(offsetof(ModemProfile, otherResults) == 440);
static_assert(offsetof(ModemProfile, dialInterval) == 590);
static_assert(offsetof(ModemProfile, dialTimeout) == 592);
static_assert(offsetof(ModemProfile, maxRedial) == 594);
static_assert(offsetof(ModemProfile, portCodes) == 596);
static_assert(offsetof(ModemProfile, modemTypes) == 696);

// One element of the ISDN table.
struct IsdnProfile {
  uint16_t bChannel;
  uint16_t infoMask;
  uint16_t service;
  uint16_t addService;
  uint16_t b2Protocol;
  uint16_t b2Frames;
  uint16_t b2AddressA;
  uint16_t b2AddressB;
  uint16_t b2Modulo;
  uint16_t b2WindowSize;
  uint16_t b3Protocol;
  int16_t dialInterval;
  uint16_t dialTimeout;
  uint16_t maxRedial;
  PortCode portCodes[kMaxPortCodes];
  int16_t modemTypes[kModemTypeSlots];
};
static_assert(sizeof(IsdnProfile) == 168);
static_assert(offsetof(IsdnProfile, infoMask) == 2);
static_assert(offsetof(IsdnProfile, service) == 4);
static_assert(offsetof(IsdnProfile, addService) == 6);
static_assert(offsetof(IsdnProfile, b2Protocol) == 8);
static_assert(offsetof(IsdnProfile, b2Frames) == 10);
static_assert(offsetof(IsdnProfile, b2AddressA) == 12);
static_assert(offsetof(IsdnProfile, b2AddressB) == 14);
static_assert(offsetof(IsdnProfile, b2Modulo) == 16);
static_assert(offsetof(IsdnProfile, b2WindowSize) == 18);
static_assert(offsetof(IsdnProfile, b3Protocol) == 20);
static_assert(offsetof(IsdnProfile, dialInterval) == 22);
static_assert(offsetof(IsdnProfile, dialTimeout) == 24);
static_assert(offsetof(IsdnProfile, maxRedial) == 26);
static_assert(offsetof(IsdnProfile, portCodes) == 28);
static_assert(offsetof(IsdnProfile, modemTypes) == 128);

// The main frame's placement record.
struct MainWinSWP {
  uint32_t fl;
  int32_t cy;
  int32_t cx;
  int32_t y;
  int32_t x;
  uint32_t hwndInsertBehind;
  uint32_t hwnd;
  uint32_t reserved1;
  uint32_t reserved2;
};
static_assert(sizeof(MainWinSWP) == 36);
static_assert(offsetof(MainWinSWP, x) == 16);
static_assert(offsetof(MainWinSWP, hwnd) == 24);

#pragma pack(pop)
