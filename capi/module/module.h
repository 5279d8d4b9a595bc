// The module's state: the registered applications, their queues and signal
// threads, the calls and the thread that carries them over TCP.
//
// Threads: the entry points run on the application's threads; each
// registration has a signal thread that calls the application's handler;
// one network thread (alive while anything is registered) handles the
// queued requests and does all socket work.  All state is guarded by mu_;
// no lock is held while the application's handler runs.
#pragma once

#include <netdb.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "capi/capi_format.h"
#include "capi/capi_module.h"
#include "settings.h"
#include "trace.h"

namespace capimod {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Bytes = std::vector<uint8_t>;

// One registered application.  Its buffer holds maxConnections x maxBlocks
// data slots of maxBlockLen bytes for received data, then maxMessages
// message slots.
struct Registration {
  uint16_t applId = 0;
  uint8_t* buffer = nullptr;
  uint16_t maxMessages = 0, maxConnections = 0, maxBlocks = 0, maxBlockLen = 0;
  bool released = false;  // the buffer is the application's again: never touched
  bool listening = false;
  uint16_t indicationNumber = 0;

  std::deque<Bytes> requests;  // put and not yet handled; at most maxMessages
  std::deque<Bytes> outbox;    // for the application, waiting for a free message slot
  std::deque<int> waiting;     // message slots with messages not yet fetched, oldest first
  std::vector<int> freeSlots;
  int heldSlot = -1;           // the slot of the message fetched last
  bool heldBySignalCall = false;

  struct DataSlot {
    uint16_t ncci = 0;  // 0 = free
    uint8_t blockNumber = 0;
  };
  std::vector<DataSlot> dataSlots;  // in use from DATA_B3_IND to DATA_B3_RESP

  CapiSignalHandler handler = nullptr;
  uint32_t signalsDue = 0;
  bool inSignalCall = false;
  std::condition_variable_any signalCv;
  std::jthread signalThread;
  std::thread::id signalThreadId;

  uint8_t* MessageSlot(int slot) const;
  uint8_t* DataSlot(int slot) const { return buffer + size_t(slot) * maxBlockLen; }
};

// A DATA_B3_REQ taken and not yet confirmed.
struct OutgoingBlock {
  uint32_t data = 0;
  uint16_t length = 0;
  uint8_t blockNumber = 0;
  uint16_t number = 0;  // of the request, for its confirmation
  size_t written = 0;
  TimePoint leavesAt{};  // set once written whole: when a paced line would have sent it
};

struct Lookup;

// One call (PLCI) and its B3 connection (NCCI).
struct Call {
  enum class State { kResolving, kConnecting, kOffered, kUp, kEnded };
  uint16_t plci = 0;
  uint16_t owner = 0;  // application id; 0 while an incoming call is offered
  State state = State::kResolving;
  int fd = -1;
  std::string destination;  // host:port, for the trace
  Lookup* lookup = nullptr;
  addrinfo* addresses = nullptr;
  const addrinfo* nextAddress = nullptr;
  TimePoint giveUpAt{};
  short revents = 0;  // of the last poll
  std::vector<uint16_t> offeredTo;

  // The settings the call was made with.
  uint32_t pace = 0;
  uint16_t dropReason = 0;
  int64_t dropAfterBytes = -1;

  uint16_t b2DataLength = 0;
  uint16_t ncci = 0;  // 0 = no B3 connection
  int connection = -1;  // the connection's share of the owner's data slots
  bool b3Clearing = false;
  std::deque<OutgoingBlock> tx;
  uint8_t nextRxBlock = 0;
  TimePoint txFreeAt{}, rxFreeAt{};
  uint64_t carried = 0;  // bytes both ways since the B3 connection came up
};

class Module {
 public:
  static Module& Instance();
  ~Module();

  uint16_t Register(void* buffer, uint16_t maxMessages, uint16_t maxConnections, uint16_t maxBlocks,
                    uint16_t maxBlockLen);
  uint16_t Release(uint16_t applId);
  uint16_t SetSignal(uint16_t applId, CapiSignalHandler handler);
  uint16_t PutMessage(uint16_t applId, const void* message);
  uint16_t GetMessage(uint16_t applId, void** message);

 private:
  Module();

  // Registrations and their queues (module.cpp).
  Registration* Find(uint16_t applId);
  void SignalLoop(std::shared_ptr<Registration> reg, std::stop_token stop);
  template <typename T>
  void Send(Registration& reg, const T& message);
  void Deliver(Registration& reg, const uint8_t* message, size_t length);
  void Pump(Registration& reg);
  void FreeHeld(Registration& reg);
  uint16_t NextIndicationNumber(Registration& reg);
  bool ReloadSettings(uint16_t applId);
  void Wake();

  // Requests and responses (requests.cpp).
  void HandleRequests();
  void Handle(Registration& reg, const Bytes& message);
  void HandleConnectReq(Registration& reg, const Bytes& message);
  void HandleConnectB3Req(Registration& reg, const capi::ConnectB3Req& req);
  void HandleDataB3Req(Registration& reg, const capi::DataB3& req);
  void HandleConnectResp(Registration& reg, const capi::ConnectResp& resp);
  void HandleDataB3Resp(Registration& reg, const capi::DataB3Resp& resp);
  uint16_t NewPlci();
  Call* FindCall(uint16_t owner, uint16_t plci);
  Call* FindConnection(uint16_t owner, uint16_t ncci);

  // The calls on the network side (channel.cpp).
  void NetworkLoop(std::stop_token stop);
  void Advance(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt);
  void StartLookup(Call& call, const Destination& destination);
  void ConnectNext(Call& call, int lastError);
  void CallUp(Call& call);
  void Transmit(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt);
  void Receive(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt);
  void ClearB3(Call& call, uint16_t reason);
  void ClearCall(Call& call, uint16_t reason);
  void EndCall(Call& call);
  void DropEndedCalls();
  void OpenListener();
  void AcceptCall();
  void ReapLookups();

  std::mutex lifecycle_;  // Register and Release, one at a time
  std::mutex mu_;
  std::map<uint16_t, std::shared_ptr<Registration>> registrations_;
  std::vector<std::shared_ptr<Call>> calls_;
  Settings settings_;
  Trace trace_;
  int wakeFd_ = -1;
  int listenFd_ = -1;
  std::string listenAddress_;
  std::jthread network_;
  uint16_t lastPlci_ = 0;
  uint16_t lastNcci_ = 0;
  std::vector<Lookup*> abandoned_;  // cancelled look-ups still running
};

template <typename T>
void Module::Send(Registration& reg, const T& message) {
  Deliver(reg, reinterpret_cast<const uint8_t*>(&message), sizeof message);
}

}  // namespace capimod
