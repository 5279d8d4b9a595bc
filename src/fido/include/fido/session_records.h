// The records the session engine passes between its parts: the session
// list's entries with their files, and one running session's work area with
// its dial, handshake and transfer parts.
//
// Owners: a SessionEntry belongs to the session list, from queueing to
// removal; a SessionBlock to its Session window.  A phase window and its
// workers touch only their own part, and only while the phase runs.
#pragma once

#include <cstdint>

#include "fido/address.h"
#include "fido/node_record.h"
#include "fido/port_id.h"
#include "platform/pm_types.h"

inline constexpr int kMaxFiles = 20;
inline constexpr int kMaxFileMessages = 50;

// After-send actions of a FileEntry.
inline constexpr uint16_t FILE_REMOVE_WHEN_DISCARDED = 1;
inline constexpr uint16_t FILE_TRUNCATE_WHEN_DONE = 2;
inline constexpr uint16_t FILE_DELETE_WHEN_DONE = 4;

struct FileEntry {
  char path[256];  // full path; an empty path ends the list
  uint32_t size;   // bytes when added
  uint32_t cps;    // set by the sender
  uint16_t messages[kMaxFileMessages];  // netmail message numbers; 0 ends the list
  uint16_t flags;  // FILE_REMOVE_WHEN_DISCARDED | FILE_TRUNCATE_WHEN_DONE | FILE_DELETE_WHEN_DONE
  int32_t sent;    // 1 when sent (or not openable by the sender)
};

struct SessionEntry {
  HWND listWindow;     // Sessionlist client; receives UM_SESSION_END
  HWND sessionWindow;  // the running session's frame
  NodeRecord node;
  FileEntry files[kMaxFiles];
  uint16_t seqNo;
  PortId port;
  uint32_t bytesSent;
  uint32_t bytesReceived;
  int32_t lastTime;  // seconds; 0 = never called
  uint16_t tries;
  char status;       // 'W' waiting, 'E' expedite, 'H' hold, 'A' active, 'U' undialable
  char nodeText[21];
  char statusText[4];
  char filesText[12];
  char bytesText[16];
  char msgsText[52];
  char triesText[8];
  char lastText[52];
};

struct DialArea {
  HWND dialWindow;
  HWND sessionWindow;
  PortId port;
  HATOMTBL atomTable;
  uint32_t dialThread;
  uint32_t writerThread;
  char phone[39];
  char resultText[53];
};

// transferCaps bits.
inline constexpr uint16_t CAPS_ZEDZIP = 1;  // Zmodem with 1024-byte blocks
inline constexpr uint16_t CAPS_ZEDZAP = 2;  // 8192-byte blocks

inline constexpr uint8_t PROTOCOL_EMSI = 0;
inline constexpr uint8_t PROTOCOL_WAZOO = 1;

struct HandshakeResult {
  HWND sessionWindow;
  PortId port;
  FidoAddress calledAddress;
  FidoAddress remoteAddress;
  FidoAddress remoteAkas[20];  // EMSI only; ends at the first entry whose net is 0
  char remoteSysop[40];
  char remoteSystem[40];
  char remoteCity[40];
  char remotePhone[40];
  char remoteFlags[30];
  int16_t remoteBaud;
  char remoteMailer[50];
  char remoteVersion[20];
  uint16_t transferCaps;
  uint8_t protocolKind;  // PROTOCOL_EMSI or PROTOCOL_WAZOO
};

// 64 KiB: a fast line delivers that much between two looks, and one read
// takes it all.
inline constexpr uint32_t kInputRingSize = 65536;

// The receive ring of the Zmodem workers.  Bytes from readIndex up to
// fillCount are received and not yet examined.
struct InputRing {
  uint8_t* buffer;
  uint32_t readIndex;
  uint32_t fillCount;
};

// Which way the transfer phase runs: first the files go out, then others
// come in.
enum class TransferDirection : uint8_t {
  kSending = 0,
  kReceiving = 1,
};

struct TransferArea {
  HWND zmodemWindow;
  HWND sessionWindow;
  PortId port;
  FileEntry* fileList;  // the entry's kMaxFiles files
  HATOMTBL atomTable;
  int file;             // descriptor of the file being sent or received, -1 when none
  FileEntry lastFile;
  InputRing input;
  uint8_t blockMode;    // 1: blocks up to 8192 bytes; otherwise up to 1024
  TransferDirection direction;
};

struct SessionBlock {
  DialArea dial;
  HandshakeResult handshake;
  TransferArea transfer;
  SessionEntry* entry;
  HWND phaseWindow;
};

// The widths the other parts rely on (column texts, phone and result texts,
// the remote's identity fields).
static_assert(sizeof(FileEntry::path) == 256 && sizeof(FileEntry::messages) == 100);
static_assert(sizeof(SessionEntry::nodeText) == 21 && sizeof(SessionEntry::statusText) == 4 &&
              sizeof(SessionEntry::filesText) == 12 && sizeof(SessionEntry::bytesText) == 16 &&
              sizeof(SessionEntry::msgsText) == 52 && sizeof(SessionEntry::triesText) == 8 &&
              sizeof(SessionEntry::lastText) == 52);
static_assert(sizeof(SessionEntry::seqNo) == 2 && sizeof(SessionEntry::tries) == 2 &&
              sizeof(SessionEntry::lastTime) == 4 && sizeof(SessionEntry::bytesSent) == 4);
static_assert(sizeof(DialArea::phone) == 39 && sizeof(DialArea::resultText) == 53);
static_assert(sizeof(HandshakeResult::remoteAkas) == 160 && sizeof(HandshakeResult::remoteSysop) == 40 &&
              sizeof(HandshakeResult::remoteFlags) == 30 && sizeof(HandshakeResult::remoteMailer) == 50 &&
              sizeof(HandshakeResult::remoteVersion) == 20 && sizeof(HandshakeResult::remoteBaud) == 2);
