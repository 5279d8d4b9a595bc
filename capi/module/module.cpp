// The registration side of the module: the entry points' work, the queue of
// messages for each application in its buffer, and the signal threads.
#include "module.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace capimod {

namespace {

// The shortest message the module takes for each request and response: its
// fixed parameters.  0 = not taken.
size_t MinimumLength(uint8_t command, uint8_t subcommand) {
  // Where offsetof is used, the message may end before the named field. Read in requests.cpp fills
  // what is absent with zeros.
  if (subcommand == capi::kReq) {
    switch (command) {
      case capi::kListen: return sizeof(capi::ListenReq);
      case capi::kConnect: return sizeof(capi::ConnectReq);
      case capi::kSelectB2Protocol: return sizeof(capi::SelectB2ProtocolReq);
      case capi::kSelectB3Protocol: return offsetof(capi::SelectB3ProtocolReq, ncpd);
      case capi::kConnectB3: return offsetof(capi::ConnectB3Req, ncpi);
      case capi::kDataB3: return offsetof(capi::DataB3, flags);
      case capi::kDisconnectB3: return sizeof(capi::DisconnectB3Req);
      case capi::kDisconnect: return sizeof(capi::DisconnectReq);
      default: return 0;
    }
  }
  if (subcommand == capi::kResp) {
    switch (command) {
      case capi::kConnect: return sizeof(capi::ConnectResp);
      case capi::kConnectB3: return offsetof(capi::ConnectB3Resp, ncpiLength);
      case capi::kDataB3: return sizeof(capi::DataB3Resp);
      case capi::kConnectActive:
      case capi::kConnectB3Active:
      case capi::kDisconnectB3:
      case capi::kDisconnect:
      case capi::kInfo:
      case capi::kData:
      case capi::kResetB3: return sizeof(capi::IdResp);
      default: return 0;
    }
  }
  return 0;
}

}  // namespace

uint8_t* Registration::MessageSlot(int slot) const {
  // Message slots follow all data slots. With 2 connections, 7 blocks and 2048 bytes per block,
  // slot 0 starts at byte 28672. The size_t keeps the product of three 16-bit numbers from
  // overflowing int.
  return buffer + size_t{maxConnections} * maxBlocks * maxBlockLen + size_t(slot) * capi::kMessageSlotSize;
}

Module& Module::Instance() {
  static Module module;
  return module;
}

// The descriptor is non-blocking, so a write in Wake can't stall the thread that holds mu_.
Module::Module() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Module::~Module() {
  std::vector<std::shared_ptr<Registration>> left;
  {
    // The lock covers only the marking. A signal thread needs mu_ to leave its wait, so joining it
    // with the lock held would deadlock.
    std::lock_guard lock(mu_);
    for (auto& [id, reg] : registrations_) {
      // From here on Pump does nothing for this registration, so a signal thread that is just
      // finishing can't write into the buffer again.
      reg->released = true;
      reg->signalThread.request_stop();
      left.push_back(reg);
    }
    registrations_.clear();
  }
  for (auto& reg : left) reg->signalThread = std::jthread();  // stops and joins it
  // The stop request comes before the wake, so that the woken thread finds it. Only after the join
  // are the calls and descriptors torn down, when the network thread no longer uses them.
  network_.request_stop();
  Wake();
  network_ = std::jthread();
  for (auto& call : calls_) EndCall(*call);
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  // Look-ups still running keep writing into their records: leave them be.
  static std::vector<Lookup*> stillRunning;
  stillRunning.insert(stillRunning.end(), abandoned_.begin(), abandoned_.end());
}

uint16_t Module::Register(void* buffer, uint16_t maxMessages, uint16_t maxConnections, uint16_t maxBlocks,
                          uint16_t maxBlockLen) {
  // Held to the end, past the unlocking of mu_, so that no Release can move network_ away while it
  // is tested and started below.
  std::lock_guard life(lifecycle_);
  size_t size = capi::RegistrationBufferSize(maxMessages, maxConnections, maxBlocks, maxBlockLen);
  // The null test must come first, because the later terms compute with the buffer's address. Both
  // the first and the last byte must have a far address. Block numbers are one byte wide, hence
  // the limit of 255.
  bool usable = buffer != nullptr && maxMessages > 0 && maxConnections > 0 && maxBlocks > 0 &&
                maxBlocks <= 255 && maxBlockLen > 0 && capi::ToFarAddress(buffer) != 0 &&
                capi::ToFarAddress(static_cast<uint8_t*>(buffer) + size - 1) != 0;
  std::unique_lock lock(mu_);
  // Done before the sizes are judged, so that a refusal is traced to the file the current settings
  // name. A settings file that can't be read refuses the registration too.
  if (!ReloadSettings(0)) return 0;
  if (!usable) {
    trace_.Event(0, "registration refused: bad sizes, or a buffer that is missing or above 4 GiB");
    return 0;
  }
  // Takes the lowest free id: with 1 and 3 in use, the result is 2. Id 0 is left out because it
  // reports failure here and means "no owner" in a call.
  uint16_t applId = 1;
  while (registrations_.count(applId) != 0) {
    if (applId == 0xFFFF) return 0;
    ++applId;
  }
  auto reg = std::make_shared<Registration>();
  reg->applId = applId;
  reg->buffer = static_cast<uint8_t*>(buffer);
  reg->maxMessages = maxMessages;
  reg->maxConnections = maxConnections;
  reg->maxBlocks = maxBlocks;
  reg->maxBlockLen = maxBlockLen;
  // Pump takes slots from the back, so with maxMessages 4 the first message goes into slot 3.
  for (int slot = 0; slot < maxMessages; ++slot) reg->freeSlots.push_back(slot);
  reg->dataSlots.resize(size_t{maxConnections} * maxBlocks);
  // The thread holds its own shared_ptr, which keeps the registration alive after Release has
  // removed it from the map. It can't get past its first lock until mu_ is unlocked below, when
  // the registration is complete.
  reg->signalThread = std::jthread([this, reg](std::stop_token stop) { SignalLoop(reg, stop); });
  reg->signalThreadId = reg->signalThread.get_id();
  registrations_[applId] = reg;
  char text[128];  // four numbers of at most five digits: fits
  (void)snprintf(text, sizeof text, "registered: %u messages, %u connections, %u blocks of %u bytes", maxMessages,
                 maxConnections, maxBlocks, maxBlockLen);
  trace_.Event(applId, text);
  lock.unlock();
  if (!network_.joinable()) network_ = std::jthread([this](std::stop_token stop) { NetworkLoop(stop); });
  return applId;
}

uint16_t Module::Release(uint16_t applId) {
  std::unique_lock life(lifecycle_);
  std::unique_lock lock(mu_);
  auto it = registrations_.find(applId);
  if (it == registrations_.end()) return capi::kIllegalApplId;
  std::shared_ptr<Registration> reg = it->second;
  registrations_.erase(it);
  reg->released = true;
  // Calls the application owns end. A call still on offer only loses this application, and ends
  // when nobody else is left to take it.
  for (auto& call : calls_) {
    if (call->owner == applId) {
      EndCall(*call);
    } else if (call->state == Call::State::kOffered) {
      std::erase(call->offeredTo, applId);
      if (call->offeredTo.empty()) EndCall(*call);
    }
  }
  DropEndedCalls();
  trace_.Event(applId, "released");
  // Moved out under the locks but joined when this local is destroyed at return, with no lock
  // held, since the network thread may need mu_ to finish.
  std::jthread network;
  if (registrations_.empty()) {
    network = std::move(network_);
    network.request_stop();
    Wake();
  }
  lock.unlock();
  life.unlock();
  // Wait for a signal call in progress to return, unless this is it.
  reg->signalThread.request_stop();
  // A handler may release its own application. A thread can't join itself, so it is detached then,
  // and its shared_ptr keeps the registration valid until the loop ends.
  if (reg->signalThreadId == std::this_thread::get_id())
    reg->signalThread.detach();
  else
    reg->signalThread = std::jthread();
  return capi::kOk;  // `network` is stopped and joined here
}

uint16_t Module::SetSignal(uint16_t applId, CapiSignalHandler handler) {
  std::lock_guard lock(mu_);
  Registration* reg = Find(applId);
  if (reg == nullptr) return capi::kIllegalApplId;
  // Signals are counted even while there is no handler, so those already due are delivered once
  // one is set. The notify is needed because the wait condition tests the handler.
  reg->handler = handler;
  reg->signalCv.notify_all();
  return capi::kOk;
}

// Checks and copies the message on the caller's thread. The network thread handles it later, so
// errors in its parameters show up in the confirmation, not in this return code.
uint16_t Module::PutMessage(uint16_t applId, const void* message) {
  std::lock_guard lock(mu_);
  Registration* reg = Find(applId);
  if (reg == nullptr) return capi::kIllegalApplId;
  if (message == nullptr) return capi::kIllegalMessage;
  capi::MessageHeader header;
  std::memcpy(&header, message, sizeof header);
  // The length comes from the message itself, so it is bounded before anything beyond the header
  // is read. A bad one has only its header traced.
  if (header.length < sizeof header || header.length > capi::kMessageSlotSize) {
    trace_.Message(applId, '>', static_cast<const uint8_t*>(message), sizeof header, capi::kIllegalMessage);
    return capi::kIllegalMessage;
  }
  const auto* bytes = static_cast<const uint8_t*>(message);
  size_t minimum = MinimumLength(header.command, header.subcommand);
  uint16_t rc = capi::kOk;
  if (minimum == 0)
    rc = capi::kIllegalCommand;
  else if (header.applId != applId || header.length < minimum)
    rc = capi::kIllegalMessage;
  else if (reg->requests.size() >= reg->maxMessages)
    rc = capi::kQueueFull;
  trace_.Message(applId, '>', bytes, header.length, rc);
  if (rc != capi::kOk) return rc;
  reg->requests.emplace_back(bytes, bytes + header.length);
  Wake();
  return capi::kOk;
}

uint16_t Module::GetMessage(uint16_t applId, void** message) {
  std::lock_guard lock(mu_);
  Registration* reg = Find(applId);
  if (reg == nullptr) return capi::kIllegalApplId;
  if (message == nullptr) return capi::kIllegalMessage;
  // The pointer from the previous call becomes invalid here. Freeing comes before the test for an
  // empty queue because it can refill it: with a single message slot, the next message from the
  // outbox moves in at once.
  FreeHeld(*reg);
  if (reg->waiting.empty()) {
    *message = nullptr;
    return capi::kQueueEmpty;
  }
  reg->heldSlot = reg->waiting.front();
  reg->waiting.pop_front();
  // A message fetched inside the handler is given back when the handler returns. One fetched by
  // another thread stays valid until the next fetch.
  reg->heldBySignalCall = reg->inSignalCall && reg->signalThreadId == std::this_thread::get_id();
  *message = reg->MessageSlot(reg->heldSlot);
  return capi::kOk;
}

// The caller must hold mu_ for as long as it uses the pointer, since Release can drop the
// registration.
Registration* Module::Find(uint16_t applId) {
  auto it = registrations_.find(applId);
  return it == registrations_.end() ? nullptr : it->second.get();
}

// Calls the handler once for every message that entered the queue.
void Module::SignalLoop(std::shared_ptr<Registration> reg, std::stop_token stop) {
  std::unique_lock lock(mu_);
  auto due = [&] { return reg->signalsDue > 0 && reg->handler != nullptr; };
  // The wait also returns true when a stop was requested but signals are still due. The second
  // test then keeps the handler from being called again.
  while (reg->signalCv.wait(lock, stop, due) && !stop.stop_requested()) {
    --reg->signalsDue;
    // Copied under the lock, because SetSignal may replace the handler while mu_ is free during
    // the call.
    CapiSignalHandler handler = reg->handler;
    reg->inSignalCall = true;
    lock.unlock();
    handler(reg->applId);
    lock.lock();
    reg->inSignalCall = false;
    if (reg->heldBySignalCall) FreeHeld(*reg);
  }
}

void Module::Deliver(Registration& reg, const uint8_t* message, size_t length) {
  if (reg.released) return;
  trace_.Message(reg.applId, '<', message, length);
  // Goes through the outbox even when a slot is free, so a new message can't overtake older ones.
  // It must fit in kMessageSlotSize, as Pump copies it whole.
  reg.outbox.emplace_back(message, message + length);
  Pump(reg);
}

// Moves waiting messages into free slots of the buffer, one signal each.
void Module::Pump(Registration& reg) {
  if (reg.released) return;
  bool moved = false;
  while (!reg.outbox.empty() && !reg.freeSlots.empty()) {
    int slot = reg.freeSlots.back();
    reg.freeSlots.pop_back();
    const Bytes& message = reg.outbox.front();
    std::memset(reg.MessageSlot(slot), 0, capi::kMessageSlotSize);
    std::memcpy(reg.MessageSlot(slot), message.data(), message.size());
    reg.outbox.pop_front();
    reg.waiting.push_back(slot);
    ++reg.signalsDue;
    moved = true;
  }
  if (moved) {
    reg.signalCv.notify_all();
    // HandleRequests stops at a non-empty outbox. When a fetch on the application's thread empties
    // it, this wake lets the network thread go on with the requests.
    if (reg.outbox.empty() && !reg.requests.empty()) Wake();  // requests waited for room
  }
}

void Module::FreeHeld(Registration& reg) {
  if (reg.heldSlot < 0) return;
  reg.freeSlots.push_back(reg.heldSlot);
  reg.heldSlot = -1;
  reg.heldBySignalCall = false;
  Pump(reg);
}

uint16_t Module::NextIndicationNumber(Registration& reg) {
  // Stays within 15 bits: after 32767 comes 0. The first indication gets number 1.
  reg.indicationNumber = (reg.indicationNumber + 1) & 0x7FFF;
  return reg.indicationNumber;
}

// A settings file with a bad line leaves the settings as they were; the
// line is named on standard error and in the trace.
bool Module::ReloadSettings(uint16_t applId) {
  std::string error;
  bool read = LoadSettings(&settings_, &error);
  if (!read) fprintf(stderr, "capi: %s\n", error.c_str());
  // Done after a failed read as well, so that the failure can be traced to the file still in
  // force.
  trace_.SetFile(settings_.trace);
  if (!read) trace_.Event(applId, "settings not read: " + error);
  if (settings_.listen != listenAddress_) OpenListener();
  return read;
}

void Module::Wake() {
  uint64_t one = 1;
  ssize_t n = write(wakeFd_, &one, sizeof one);
  (void)n;  // a full counter wakes the thread as well
}

}  // namespace capimod
