// The program's side of the ISDN module "capi": loading and registering it,
// the one CAPI state of the program, the sender thread and the signal
// handler that carry every message, and the requests of an ISDN call.
//
// Registrations: CapiOpen registers one application per ISDN port; each has
// its own registration buffer, its queues "\queues\orba\<id>\Out" and
// "\queues\orba\<id>\Written" and its sender thread, and all share the one
// call state below (only one ISDN connection exists at a time).  The call's
// requests go through the registration opened last that is still open.
//
// Ownership of a message: it belongs to the Out queue until the sender hands
// it to the module, a request then to the Written queue until its
// confirmation arrives (it is freed then, with its data block), a response
// is freed at once.  Messages of the module stay in the module's memory.
//
// Threads: CapiOpen and CapiRelease on the main thread.  The requests may be
// built on any thread; the flags and counters are atomic.  Every wait ends
// when the calling worker is asked to stop; CapiRelease ends the sender
// thread and closes the pipes, so a handler waiting for room returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capi/capi_client.h"
#include "platform/clock.h"

namespace orba {
class BytePipe;
}

inline constexpr size_t kCapiMessageSize = 511;  // every message the program builds
inline constexpr size_t kCapiTextSize = 200;     // CapiGetManufacturer, CapiGetVersion
inline constexpr uint8_t kCapiReject = 0xD2;     // incoming calls and B3 connections
inline constexpr int kCapiSenderRoundMs = 50;
inline constexpr int kCapiFlagPollMs = 100;
inline constexpr int kCapiClearSeconds = 10;     // each wait of CapiDisconnect

struct CapiRegistration;

struct CapiState {
  capi::Module module;  // the entry points of the module loaded last
  std::atomic<uint16_t> applId{0};    // the registration the call uses
  std::atomic<uint16_t> maxBlocks{0};
  std::atomic<uint16_t> messageNumber{0};
  std::atomic<uint16_t> blockNumber{0};
  std::atomic<uint16_t> plci{0};
  std::atomic<uint16_t> ncci{0};
  std::atomic<uint16_t> blockLen{0};
  std::atomic<uint16_t> lastInfo{0};
  std::atomic<uint32_t> disconnecting{0};
  std::atomic<uint32_t> dConnected{0};
  std::atomic<uint32_t> b3Connected{0};
  std::atomic<uint32_t> b3Disconnected{0};
  std::atomic<uint32_t> dDisconnected{0};
  std::atomic<uint16_t> rxCount{0};
  std::atomic<uint16_t> txPending{0};
  std::atomic<uint16_t> outstandingBlocks{0};

  // The pipes of the B3 connection (null before it and after our own
  // clearing).  When the far end clears it, the outbound pipe is closed and
  // the inbound pipe finished: what arrived before the clearing can still
  // be read, and the next B3 connection replaces both.
  std::shared_ptr<orba::BytePipe> InboundPipe();
  std::shared_ptr<orba::BytePipe> OutboundPipe();
  void OpenPipes(size_t capacity);
  void ClosePipes();
  void EndPipesKeepingInput();

  // The time of WaitCapiFlag; tests put a clock of their own here.
  orba::Clock* clock = &orba::SystemClock();

 private:
  std::mutex pipesMutex_;
  std::shared_ptr<orba::BytePipe> inboundPipe_, outboundPipe_;
};

extern CapiState gCapi;

// How CapiOpen loads the module; tests put a module of their own in its
// place.  nullptr restores capi::LoadModule.
using CapiModuleLoader = std::function<bool(capi::Module* module, std::string* error)>;
void SetCapiModuleLoader(CapiModuleLoader loader);

// Loads the module, registers, sets the signal handler, creates the queues
// and starts the sender thread; the application id, 0 when the module is
// missing or refuses (the reason is logged, and `failure` is set to
// ENOENT or ECONNREFUSED for the error box).
uint16_t CapiOpen(uint16_t maxMessages, uint16_t maxB2Connections, uint16_t maxB2Blocks, uint16_t maxB2BlockLen,
                  int* failure = nullptr);
// Releases the registration, ends its sender thread, frees its queues and
// buffer and lets go of the module; API_RELEASE's return code.
uint16_t CapiRelease(uint16_t applId);
// Into a buffer of kCapiTextSize bytes; the entry point's return code.
uint16_t CapiGetManufacturer(char* buffer);
uint16_t CapiGetVersion(char* buffer);

// A new zero-filled message buffer, and the one way to free it.
uint8_t* NewCapiMessage();
void FreeCapiMessage(uint8_t* message);
// The next message number: 1, 2, ..., 0x7FFF, 0, 1, ...
uint16_t NextCapiMessageNumber();
// Hands `message` to the Out queue of the call's registration (it is the
// queue's from now on, also on failure); 0, or ENODEV with nothing
// registered.
int QueueCapiMessage(uint8_t* message);
// 0 when `flag` became nonzero, lastInfo when that became nonzero first, 1
// when `seconds` passed (or the calling worker was asked to stop).
uint16_t WaitCapiFlag(const std::atomic<uint32_t>& flag, int seconds);

// Lowers a counter that another thread may raise; never below 0.
void LowerCapiCount(std::atomic<uint16_t>& count, uint16_t by);

// The names of a registration's queues (tests and the trace).
std::string CapiOutQueueName(uint16_t applId);
std::string CapiWrittenQueueName(uint16_t applId);
// Messages waiting in a registration's Out and Written queues (-1: not registered).
int CapiQueuedMessages(uint16_t applId, bool written);

// The signal handler the module calls; also the way in for tests and fuzzing.
void CapiSignal(uint16_t applId);

// The requests of an ISDN call.  The connects wait at most `seconds` for
// their connection: 0, the module's nonzero info or reason, or 1 on time-out.
int CapiListen();
uint16_t CapiConnect(uint16_t bChannel, uint16_t infoMask, uint16_t service, uint16_t addService,
                     const std::string& digits, int seconds);
int CapiSelectB2(uint16_t b2Protocol, uint16_t dataLength, uint16_t addressA, uint16_t addressB, uint16_t modulo,
                 uint16_t windowSize);
int CapiSelectB3(uint16_t b3Protocol);
uint16_t CapiConnectB3(int seconds);
// Clears the B3 connection, then the call, waiting at most 10 s for each;
// the last wait's result, or lastInfo when there was nothing to clear.
// What the pipes still hold is dropped: nothing more is sent or read, and a
// writer or a handler waiting for room returns.
uint16_t CapiDisconnect();
