/*
 * Plays a CAPI module inside the test process: plain entry points, installed through the module
 * loader, share one heap-allocated State guarded by one mutex and one condition variable. A
 * message the program sends is copied into a log that tests read with a cursor, then passed to the
 * onPut hook. A message for the program goes into a queue per application id plus a list of
 * signals, and a delivery thread calls the handler set for that id, after which Get hands the
 * message out. AnswerAsExchange joins the two directions by delivering answers from the hook. One
 * FakeModule may exist at a time, because the constructor replaces the global state.
 */
#include "fake_module.h"

#include <cstring>
#include <map>

#include "capi/capi_format.h"
#include "ports/capi.h"

namespace isdntest {

namespace {

using Clock = std::chrono::steady_clock;

// The one fake's state: the entry points are plain functions.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Bytes> taken;
  // Index in `taken` of the first message NextTaken has not returned yet. Taken() ignores it, so
  // both ways of reading can be mixed.
  size_t looked = 0;
  std::deque<uint16_t> putResults;
  std::map<uint16_t, std::deque<Bytes>> waiting;
  std::map<uint16_t, Bytes> fetched;  // the message of the current signal call
  std::map<uint16_t, void*> buffers;
  std::map<uint16_t, CapiSignalHandler> handlers;
  std::deque<uint16_t> signals;
  // True while a handler runs with the mutex released. An empty `signals` alone does not mean the
  // last handler has returned, so Release and Settle look at this too.
  bool delivering = false;
  // Starts at 1 because Register returns 0 for a refusal.
  uint16_t nextId = 1;
  uint16_t lastId = 0;
  int releases = 0;
  FakeModule* fake = nullptr;
};
State* state = nullptr;
// Kept outside State so that Release can tell whether it runs on this thread.
std::jthread deliveries;

// Hands out 1, 2, 3 and so on, never reusing an id after a release. The buffer still belongs to
// the caller; only its address is kept, for bufferOf.
uint16_t Register(void* buffer, uint16_t, uint16_t, uint16_t, uint16_t) {
  std::lock_guard lock(state->mutex);
  if (state->fake->refuseRegistration) return 0;
  uint16_t id = state->nextId++;
  state->buffers[id] = buffer;
  state->lastId = id;
  return id;
}

// Waits, as a module does, for a signal call in progress to return.
uint16_t Release(uint16_t applId) {
  std::unique_lock lock(state->mutex);
  // With the handler gone first, signals still queued for this id are dropped by the delivery
  // thread instead of reaching a released application.
  state->handlers.erase(applId);
  // A handler that releases its own registration runs on the delivery thread. Waiting there for
  // `delivering` to clear would wait for itself.
  if (std::this_thread::get_id() != deliveries.get_id())
    state->changed.wait(lock, [] { return !state->delivering; });
  ++state->releases;
  return 0;
}

uint16_t SetSignal(uint16_t applId, CapiSignalHandler handler) {
  std::lock_guard lock(state->mutex);
  state->handlers[applId] = handler;
  return 0;
}

uint16_t Put(uint16_t, const void* message) {
  const auto* bytes = static_cast<const uint8_t*>(message);
  // The first two bytes hold the total length, low byte first: 0x0C 0x00 means 12 bytes. The copy
  // lets the log outlive the sender's memory.
  Bytes copy(bytes, bytes + (bytes[0] | bytes[1] << 8));
  std::function<void(const Bytes&)> onPut;
  {
    std::lock_guard lock(state->mutex);
    uint16_t rc = 0;
    if (!state->putResults.empty()) {
      rc = state->putResults.front();
      state->putResults.pop_front();
    }
    // A refused message is neither logged nor shown to onPut, as if it had never been handed over.
    if (rc != 0) return rc;
    state->taken.push_back(copy);
    state->changed.notify_all();
    // The hook is copied under the lock but called after it is released: it normally calls
    // Deliver, which locks the same non-recursive mutex.
    onPut = state->fake->onPut;
  }
  if (onPut) onPut(copy);
  return 0;
}

uint16_t Get(uint16_t applId, void** message) {
  std::lock_guard lock(state->mutex);
  auto& queue = state->waiting[applId];
  if (queue.empty()) return capi::kQueueEmpty;
  // The message moves here so that the pointer given out stays valid after the queue entry is
  // popped. The next successful Get for the same id replaces it.
  state->fetched[applId] = std::move(queue.front());
  queue.pop_front();
  *message = state->fetched[applId].data();
  return 0;
}

// Serves as both manufacturer and version, so the text appears twice in the registration log line.
// The buffer needs 12 bytes, the terminator included.
uint16_t Text(char* buffer) {
  strcpy(buffer, "Fake module");
  return 0;
}

}  // namespace

// The state has to exist before the thread starts, since Deliveries locks its mutex at once. The
// loader reads loadFails at each load, so a test can change it between two openings.
FakeModule::FakeModule() {
  state = new State;
  state->fake = this;
  SetCapiModuleLoader([this](capi::Module* module, std::string* error) {
    if (loadFails) {
      *error = "capi.so: cannot open shared object file";
      return false;
    }
    module->apiRegister = Register;
    module->apiRelease = Release;
    module->apiSetSignal = SetSignal;
    module->apiPutMessage = Put;
    module->apiGetMessage = Get;
    module->apiGetManufacturer = Text;
    module->apiGetVersion = Text;
    return true;
  });
  deliveries = std::jthread([this](std::stop_token stop) { Deliveries(stop); });
}

// The order matters: queued signals get their time to be handled, the thread ends, remaining
// registrations are released while the entry points still have their state, and only then is the
// state deleted.
FakeModule::~FakeModule() {
  Settle();
  // Assigning an empty jthread requests the stop and joins the old thread.
  deliveries = std::jthread();
  while (gCapi.applId != 0) CapiRelease(gCapi.applId);
  SetCapiModuleLoader(nullptr);
  delete state;
  state = nullptr;
}

// Replaces results left over from an earlier call. With {0, 5} the next message is taken, the one
// after it is refused with 5, and later ones are taken again.
void FakeModule::PutResults(std::vector<uint16_t> results) {
  std::lock_guard lock(state->mutex);
  state->putResults.assign(results.begin(), results.end());
}

std::vector<Bytes> FakeModule::Taken() {
  std::lock_guard lock(state->mutex);
  return state->taken;
}

// Returns at once if an unread message is already logged, and an empty Bytes if none comes in
// time.
Bytes FakeModule::NextTaken(int ms) {
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_for(lock, std::chrono::milliseconds(ms),
                               [] { return state->looked < state->taken.size(); }))
    return {};
  return state->taken[state->looked++];
}

// Leaves the cursor alone, so a message logged earlier but not yet read makes this false
// immediately.
bool FakeModule::NothingTaken(int ms) {
  std::unique_lock lock(state->mutex);
  return !state->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [] { return state->looked < state->taken.size(); });
}

// Messages passed over are consumed for NextTaken as well. The deadline is fixed at the start, so
// a stream of other messages cannot prolong the wait.
Bytes FakeModule::NextTakenOf(uint8_t command, uint8_t subcommand, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    Bytes m =
        NextTaken(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    if (m.size() >= 8 && m[4] == command && m[5] == subcommand) return m;
  }
  return {};
}

void FakeModule::Deliver(uint16_t applId, const Bytes& message) {
  std::lock_guard lock(state->mutex);
  state->waiting[applId].push_back(message);
  state->signals.push_back(applId);
  state->changed.notify_all();
}

// False when the time runs out with a signal still queued or a handler still running.
bool FakeModule::Settle(int ms) {
  std::unique_lock lock(state->mutex);
  return state->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                 [] { return state->signals.empty() && !state->delivering; });
}

uint16_t FakeModule::lastApplId() const {
  std::lock_guard lock(state->mutex);
  return state->lastId;
}

void* FakeModule::bufferOf(uint16_t applId) const {
  std::lock_guard lock(state->mutex);
  // The count check keeps an unknown id from being inserted by operator[].
  return state->buffers.count(applId) ? state->buffers[applId] : nullptr;
}

int FakeModule::releases() const {
  std::lock_guard lock(state->mutex);
  return state->releases;
}

// The module's signal thread: one handler call per delivered message.
void FakeModule::Deliveries(std::stop_token stop) {
  std::unique_lock lock(state->mutex);
  while (true) {
    // A stop request does not notify `changed`, so the wait wakes every 20 ms to look for one. It
    // is looked at only when no signal is queued, so pending deliveries go first.
    if (!state->changed.wait_for(lock, std::chrono::milliseconds(20), [] { return !state->signals.empty(); })) {
      if (stop.stop_requested()) return;
      continue;
    }
    uint16_t applId = state->signals.front();
    state->signals.pop_front();
    CapiSignalHandler handler = state->handlers.count(applId) ? state->handlers[applId] : nullptr;
    state->delivering = true;
    // The handler may call Get, Put or Release, and each of them takes this mutex.
    lock.unlock();
    if (handler != nullptr) handler(applId);
    lock.lock();
    state->delivering = false;
    state->changed.notify_all();
  }
}

namespace {
// Message words go low byte first: 0x0102 is written as 0x02, 0x01.
uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
}  // namespace

// The leading length byte is written by hand and must equal the number of bytes listed, here 12.
Bytes ConnectConf(uint16_t a, uint16_t n, uint16_t plci, uint16_t info) {
  return {12, 0, Lo(a), Hi(a), 0x02, 0x01, Lo(n), Hi(n), Lo(plci), Hi(plci), Lo(info), Hi(info)};
}

Bytes ConnectB3Conf(uint16_t a, uint16_t n, uint16_t plci, uint16_t ncci, uint16_t info) {
  return {14, 0, Lo(a), Hi(a), 0x82, 0x01, Lo(n), Hi(n), Lo(plci), Hi(plci), Lo(ncci), Hi(ncci), Lo(info), Hi(info)};
}

Bytes Conf(uint16_t a, uint8_t command, uint16_t n, uint16_t id, uint16_t info) {
  return {12, 0, Lo(a), Hi(a), command, 0x01, Lo(n), Hi(n), Lo(id), Hi(id), Lo(info), Hi(info)};
}

// The block is a single byte, so the info word starts at offset 11 and the length is 13.
Bytes DataB3Conf(uint16_t a, uint16_t n, uint16_t ncci, uint8_t block, uint16_t info) {
  return {13, 0, Lo(a), Hi(a), 0x86, 0x01, Lo(n), Hi(n), Lo(ncci), Hi(ncci), block, Lo(info), Hi(info)};
}

Bytes IdInd(uint16_t a, uint8_t command, uint16_t n, uint16_t id) {
  return {11, 0, Lo(a), Hi(a), command, 0x02, Lo(n), Hi(n), Lo(id), Hi(id), 0x00};
}

Bytes ReasonInd(uint16_t a, uint8_t command, uint16_t n, uint16_t id, uint16_t reason) {
  Bytes m{12, 0, Lo(a), Hi(a), command, 0x02, Lo(n), Hi(n), Lo(id), Hi(id), Lo(reason), Hi(reason)};
  if (command == 0x84) {  // DISCONNECT_B3_IND ends with its NCPI length
    m.push_back(0x00);
    m[0] = 13;
  }
  return m;
}

// The message carries only the address and length of the data, not the data itself. The 32-bit
// address takes offsets 12 to 15, low byte first.
Bytes DataB3Ind(uint16_t a, uint16_t n, uint16_t ncci, uint16_t length, uint32_t data, uint8_t block) {
  return {19, 0, Lo(a), Hi(a), 0x86, 0x02, Lo(n), Hi(n), Lo(ncci), Hi(ncci), Lo(length), Hi(length),
          static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data >> 16),
          static_cast<uint8_t>(data >> 24), block, 0x00, 0x00};
}

std::string Exchange::SentData() {
  std::lock_guard lock(mutex_);
  return sent_;
}

void Exchange::NoteSent(const void* data, size_t length) {
  std::lock_guard lock(mutex_);
  sent_.append(static_cast<const char*>(data), length);
}

// The hook keeps references, so `exchange` must outlive the last message sent. It runs on the
// sender's thread but only queues answers, which reach the program later on the delivery thread.
void AnswerAsExchange(FakeModule& module, uint16_t applId, Exchange& exchange) {
  module.onPut = [&module, applId, &exchange](const Bytes& m) {
    if (m[5] != 0x00) return;  // responses need no answer
    uint16_t number = Word(m, 6);
    // Keeps indication numbers apart from the request numbers echoed in confirmations: request 5
    // leads to indication 0x4005.
    uint16_t indication = static_cast<uint16_t>(0x4000 + number);
    switch (m[4]) {
      case 0x02:  // CONNECT_REQ
        module.Deliver(applId, ConnectConf(applId, number, kExchangePlci, exchange.connectInfo));
        if (exchange.connectInfo != 0 || !exchange.answerCall) return;
        if (exchange.callReason != 0) {
          module.Deliver(applId, ReasonInd(applId, 0x04, indication, kExchangePlci, exchange.callReason));
        } else {
          module.Deliver(applId, IdInd(applId, 0x03, indication, kExchangePlci));
        }
        return;
      case 0x82:  // CONNECT_B3_REQ
        module.Deliver(applId, ConnectB3Conf(applId, number, kExchangePlci, kExchangeNcci, exchange.b3Info));
        if (exchange.b3Info == 0 && exchange.answerB3)
          module.Deliver(applId, IdInd(applId, 0x83, indication, kExchangeNcci));
        return;
      case 0x86:  // DATA_B3_REQ
        // The request holds the data's length at offset 10, its address at 12 and its block at 16.
        // That block is repeated in the confirmation, which tells the sender which one is done.
        exchange.NoteSent(capi::FromFarAddress(Long(m, 12)), Word(m, 10));
        if (exchange.confirmData) module.Deliver(applId, DataB3Conf(applId, number, kExchangeNcci, m[16], 0));
        return;
      case 0x84:  // DISCONNECT_B3_REQ
        module.Deliver(applId, Conf(applId, 0x84, number, kExchangeNcci, 0));
        if (exchange.answerClearing) module.Deliver(applId, ReasonInd(applId, 0x84, indication, kExchangeNcci, 0));
        return;
      case 0x04:  // DISCONNECT_REQ
        module.Deliver(applId, Conf(applId, 0x04, number, kExchangePlci, 0));
        if (exchange.answerClearing) module.Deliver(applId, ReasonInd(applId, 0x04, indication, kExchangePlci, 0));
        return;
      default:  // LISTEN_REQ and the protocol selections
        // A listen request comes before any call, so its confirmation carries 0 instead of the
        // PLCI.
        module.Deliver(applId, Conf(applId, m[4], number, m[4] == 0x05 ? 0 : kExchangePlci, 0));
        return;
    }
  };
}

}  // namespace isdntest
