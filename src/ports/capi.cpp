// The CAPI interface: the module's registrations, the sender threads that
// hand messages to the module, the signal handler that takes the module's
// messages, and the waits of the call requests.
#include "ports/capi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "capi/capi_format.h"
#include "capi_connection.h"
#include "capi_queue.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "ports/byte_pipe.h"

CapiState gCapi;

// One registration: its module load, buffer, queues and sender thread.
struct CapiRegistration {
  uint16_t applId = 0;
  capi::Module module;
  uint8_t* buffer = nullptr;
  size_t dataAreaSize = 0;  // the received blocks' part of the buffer
  uint16_t maxBlocks = 0;
  uint16_t maxBlockLen = 0;
  orba::CapiQueue outQueue;
  // Requests stay here after the hand-over until RetireRequest or CapiRelease frees them.
  orba::CapiQueue writtenQueue;
  orba::Worker sender;

  CapiRegistration(uint16_t id, const capi::Module& m)
      : applId(id), module(m), outQueue(CapiOutQueueName(id)), writtenQueue(CapiWrittenQueueName(id)) {}
};

namespace {

std::mutex registrationsMutex;
std::vector<std::shared_ptr<CapiRegistration>> registrations;
CapiModuleLoader moduleLoader;

// The shared pointer keeps the record alive after the lock is dropped, even if CapiRelease takes
// it off the list meanwhile.
std::shared_ptr<CapiRegistration> FindRegistration(uint16_t applId) {
  std::lock_guard lock(registrationsMutex);
  for (auto& reg : registrations)
    if (reg->applId == applId) return reg;
  return nullptr;
}

// Low byte first, whatever the machine's own order: the bytes 34 12 (hex) give 0x1234.
uint16_t Word(const uint8_t* message, size_t offset) {
  return static_cast<uint16_t>(message[offset] | message[offset + 1] << 8);
}

// The data block a DATA_B3_REQ points at.
void* DataBlockOf(const uint8_t* request) {
  capi::DataB3 req;
  std::memcpy(&req, request, sizeof req);
  return capi::FromFarAddress(req.data);
}

// Byte 4 is the command and byte 5 the subcommand. Only a DATA_B3_REQ owns a data block, which
// must be freed before the message, because its address is read from the message.
void FreeRequestOrResponse(uint8_t* message) {
  if (message[4] == capi::kDataB3 && message[5] == capi::kReq) capi::FreeMemory(DataBlockOf(message));
  FreeCapiMessage(message);
}

// Step 1 of a round: the next block of outgoing data, from the outbound
// pipe into a DATA_B3_REQ on the Out queue.
void PrepareDataBlock(CapiRegistration& reg) {
  if (gCapi.applId != reg.applId || gCapi.b3Connected == 0 || gCapi.disconnecting != 0) return;
  uint16_t pending = gCapi.txPending;
  if (pending == 0) return;
  // With 5000 bytes pending and a block length of 2048, successive rounds send 2048, 2048 and 904
  // bytes, provided the pipe holds that much each time.
  uint16_t chunk = std::min(pending, gCapi.blockLen.load());
  std::shared_ptr<orba::BytePipe> pipe = gCapi.OutboundPipe();
  if (chunk == 0 || pipe == nullptr) return;
  auto* block = static_cast<uint8_t*>(capi::AllocMemory(chunk));
  if (block == nullptr) return;
  size_t taken = pipe->Read(block, chunk);
  if (taken == 0) {
    capi::FreeMemory(block);
    return;
  }
  // Only the low eight bits go into the request, so number 256 is sent as 0. The request now owns
  // the block.
  uint16_t number = gCapi.blockNumber.fetch_add(1);
  reg.outQueue.Write(BuildDataB3Req(reg.applId, static_cast<uint16_t>(taken), block, static_cast<uint8_t>(number)));
  // Only now: whoever sees nothing pending finds the block in the queue.
  LowerCapiCount(gCapi.txPending, static_cast<uint16_t>(taken));
}

// Step 2: hands the first queued message to the module.  A request goes to
// the Written queue before it is handed over, so that its confirmation,
// however soon it comes, finds it there.  False when asked to stop.
bool HandOver(CapiRegistration& reg) {
  uint8_t* message = reg.outQueue.TakeFirst();
  if (message == nullptr) return true;
  if (message[4] == capi::kDataB3 && message[5] == capi::kReq) {
    // With maxBlocks at 7, the eighth block waits here until RetireRequest lowers the count.
    // Messages queued behind it wait too, which keeps their order.
    while (gCapi.outstandingBlocks >= reg.maxBlocks) {
      // The far end took nothing while the hang-up waited for it: the
      // block is dropped, so that the clearing behind it goes out.
      if (gCapi.disconnecting != 0) {
        FreeRequestOrResponse(message);
        return true;
      }
      if (!orba::InterruptibleSleep(kCapiSenderRoundMs)) {
        FreeRequestOrResponse(message);
        return false;
      }
    }
    // Raised before the hand-over: a quick confirmation would otherwise lower a count of 0, which
    // stays 0, and the later increment would hold a slot for good.
    ++gCapi.outstandingBlocks;
  }
  // Read now, because a confirmation may free a request as soon as the module has it, and the
  // message must not be looked at after that.
  bool request = message[5] == capi::kReq;
  if (request) reg.writtenQueue.Write(message);
  uint16_t rc = reg.module.apiPutMessage(reg.applId, message);
  // Only a full queue is tried again, after one round's sleep. If a stop ends the sleep, a request
  // is still in the Written queue, where CapiRelease finds and frees it.
  while (rc != capi::kOk) {
    if (!orba::InterruptibleSleep(kCapiSenderRoundMs)) break;
    if (rc != capi::kQueueFull) break;  // taken as handed over: a request waits for a confirmation that will not come
    rc = reg.module.apiPutMessage(reg.applId, message);
  }
  // Other messages get no confirmation that would retire them, so they are freed here.
  if (!request) FreeCapiMessage(message);
  return !orba::StopRequested();
}

// At most one data block prepared and one message handed over per round.
void CapiSender(CapiRegistration& reg) {
  do {
    PrepareDataBlock(reg);
    if (!HandOver(reg)) return;
  } while (orba::InterruptibleSleep(kCapiSenderRoundMs));
}

// A confirmation retires the oldest request of its command.
void RetireRequest(CapiRegistration& reg, uint8_t command) {
  uint8_t* request = reg.writtenQueue.TakeOldest(
      [command](const uint8_t* m) { return m[4] == command && m[5] == capi::kReq; });
  if (request == nullptr) return;
  // Opens a slot for a data block that HandOver may be holding back. A confirmation without a
  // matching request returns above and leaves the count alone.
  if (command == capi::kDataB3) LowerCapiCount(gCapi.outstandingBlocks, 1);
  FreeRequestOrResponse(request);
}

}  // namespace

std::shared_ptr<orba::BytePipe> CapiState::InboundPipe() {
  std::lock_guard lock(pipesMutex_);
  return inboundPipe_;
}

std::shared_ptr<orba::BytePipe> CapiState::OutboundPipe() {
  std::lock_guard lock(pipesMutex_);
  return outboundPipe_;
}

// Closing the old pipes wakes threads that wait in them. Such a thread holds its own shared
// pointer, so the old pipe outlives the replacement until it lets go.
void CapiState::OpenPipes(size_t capacity) {
  std::lock_guard lock(pipesMutex_);
  if (inboundPipe_) inboundPipe_->Close();
  if (outboundPipe_) outboundPipe_->Close();
  inboundPipe_ = std::make_shared<orba::BytePipe>(capacity);
  outboundPipe_ = std::make_shared<orba::BytePipe>(capacity);
}

void CapiState::ClosePipes() {
  std::lock_guard lock(pipesMutex_);
  if (inboundPipe_) inboundPipe_->Close();
  if (outboundPipe_) outboundPipe_->Close();
  inboundPipe_.reset();
  outboundPipe_.reset();
}

// The inbound pipe stays in place so that the bytes already received can still be read; outgoing
// bytes not yet taken are dropped.
void CapiState::EndPipesKeepingInput() {
  std::lock_guard lock(pipesMutex_);
  if (inboundPipe_) inboundPipe_->Finish();
  if (outboundPipe_) outboundPipe_->Close();
  outboundPipe_.reset();
}

// Stops at zero instead of wrapping: 5 lowered by 3 gives 2, 2 lowered by 3 gives 0. A failed
// exchange reloads `now`, so the result is worked out again from the current value.
void LowerCapiCount(std::atomic<uint16_t>& count, uint16_t by) {
  uint16_t now = count.load();
  while (!count.compare_exchange_weak(now, static_cast<uint16_t>(now > by ? now - by : 0))) {
  }
}

// An empty loader brings back capi::LoadModule. No lock guards this, so set it before CapiOpen can
// run on another thread.
void SetCapiModuleLoader(CapiModuleLoader loader) {
  moduleLoader = std::move(loader);
}

// Returns the new application id, or 0 with an errno value in `failure`: ENOENT if the module does
// not load, ECONNREFUSED if there is no buffer or no registration.
uint16_t CapiOpen(uint16_t maxMessages, uint16_t maxB2Connections, uint16_t maxB2Blocks, uint16_t maxB2BlockLen,
                  int* failure) {
  capi::Module module;
  std::string error;
  if (!(moduleLoader ? moduleLoader(&module, &error) : capi::LoadModule(&module, &error))) {
    WriteLog("Cannot load the CAPI module: %s", error.c_str());
    if (failure) *failure = ENOENT;
    return 0;
  }
  // The first factor is widened so that the product is not computed in int. One connection with 7
  // blocks of 2048 bytes gives 14336.
  size_t dataArea = size_t{maxB2Connections} * maxB2Blocks * maxB2BlockLen;
  size_t size = capi::RegistrationBufferSize(maxMessages, maxB2Connections, maxB2Blocks, maxB2BlockLen);
  auto* buffer = static_cast<uint8_t*>(capi::AllocMemory(size));
  uint16_t applId = buffer == nullptr ? 0
                                      : module.apiRegister(buffer, maxMessages, maxB2Connections, maxB2Blocks,
                                                           maxB2BlockLen);
  if (applId == 0) {
    WriteLog("CAPI registration refused (%u messages, %u connections, %u blocks of %u bytes)", maxMessages,
             maxB2Connections, maxB2Blocks, maxB2BlockLen);
    capi::FreeMemory(buffer);
    capi::FreeModule(&module);
    if (failure) *failure = ECONNREFUSED;
    return 0;
  }
  auto reg = std::make_shared<CapiRegistration>(applId, module);
  reg->buffer = buffer;
  reg->dataAreaSize = dataArea;
  reg->maxBlocks = maxB2Blocks;
  reg->maxBlockLen = maxB2BlockLen;
  {
    std::lock_guard lock(registrationsMutex);
    registrations.push_back(reg);
    // The newest registration becomes the current one that the rest of the code uses through
    // gCapi.
    gCapi.module = module;
    gCapi.applId = applId;
    gCapi.maxBlocks = maxB2Blocks;
  }
  // Set only after the registration is on the list, since CapiSignal looks it up there and ignores
  // ids it does not find.
  module.apiSetSignal(applId, CapiSignal);
  reg->sender.Start([reg](std::stop_token) { CapiSender(*reg); });
  return applId;
}

// The order matters: the sender is joined first so that it hands over nothing more, then the
// module drops the registration, and only then are messages, buffer and module freed. A second
// call with the same id gets kIllegalApplId.
uint16_t CapiRelease(uint16_t applId) {
  std::shared_ptr<CapiRegistration> reg = FindRegistration(applId);
  if (reg == nullptr) return capi::kIllegalApplId;
  reg->sender.Stop();
  if (gCapi.applId == applId) gCapi.ClosePipes();  // a handler waiting for room returns
  uint16_t rc = reg->module.apiRelease(applId);
  for (uint8_t* message : reg->outQueue.TakeAll()) FreeRequestOrResponse(message);
  for (uint8_t* message : reg->writtenQueue.TakeAll()) FreeRequestOrResponse(message);
  {
    std::lock_guard lock(registrationsMutex);
    std::erase(registrations, reg);
    if (gCapi.applId == applId) {
      // The most recently opened registration left takes over. With 1 and 2 open, releasing 2
      // makes 1 current, while releasing 1 leaves 2 in place.
      const CapiRegistration* last = registrations.empty() ? nullptr : registrations.back().get();
      gCapi.module = last != nullptr ? last->module : capi::Module{};
      gCapi.applId = last != nullptr ? last->applId : 0;
      gCapi.maxBlocks = last != nullptr ? last->maxBlocks : 0;
    }
  }
  capi::FreeMemory(reg->buffer);
  capi::FreeModule(&reg->module);
  return rc;
}

uint16_t CapiGetManufacturer(char* buffer) {
  return gCapi.module.apiGetManufacturer != nullptr ? gCapi.module.apiGetManufacturer(buffer)
                                                    : capi::kIllegalApplId;
}

uint16_t CapiGetVersion(char* buffer) {
  return gCapi.module.apiGetVersion != nullptr ? gCapi.module.apiGetVersion(buffer) : capi::kIllegalApplId;
}

// The trailing parentheses zero the whole message, so fields a builder leaves out are 0. Pair it
// with FreeCapiMessage, which does not free a data block.
uint8_t* NewCapiMessage() {
  return new uint8_t[kCapiMessageSize]();
}

void FreeCapiMessage(uint8_t* message) {
  delete[] message;
}

// Numbers run from 0 to 0x7FFF and then start again at 0. The exchange loop gives two threads
// calling at once different numbers.
uint16_t NextCapiMessageNumber() {
  uint16_t before = gCapi.messageNumber.load();
  uint16_t next;
  do {
    next = before >= 0x7FFF ? 0 : static_cast<uint16_t>(before + 1);
  } while (!gCapi.messageNumber.compare_exchange_weak(before, next));
  return next;
}

// Takes the message over in either case: it is queued, or freed with ENODEV when no registration
// is current. The caller must not use it afterwards.
int QueueCapiMessage(uint8_t* message) {
  std::shared_ptr<CapiRegistration> reg = FindRegistration(gCapi.applId);
  if (reg == nullptr) {
    FreeCapiMessage(message);
    return ENODEV;
  }
  reg->outQueue.Write(message);
  return 0;
}

// Returns 0 once the flag is set, the info value if one arrives first, and 1 on a timeout or an
// interrupted sleep. The flag is tested first, so it wins when both are set.
uint16_t WaitCapiFlag(const std::atomic<uint32_t>& flag, int seconds) {
  orba::Clock& clock = *gCapi.clock;
  int64_t start = clock.NowMs();
  while (true) {
    if (flag != 0) return 0;
    if (uint16_t info = gCapi.lastInfo) return info;
    if (!clock.SleepMs(kCapiFlagPollMs)) return 1;
    if (clock.NowMs() - start >= int64_t{seconds} * 1000) return 1;
  }
}

// Id 3 gives \queues\orba\3\Out.
std::string CapiOutQueueName(uint16_t applId) {
  return "\\queues\\orba\\" + std::to_string(applId) + "\\Out";
}

std::string CapiWrittenQueueName(uint16_t applId) {
  return "\\queues\\orba\\" + std::to_string(applId) + "\\Written";
}

// An unknown id gives -1, which tells it apart from an empty queue.
int CapiQueuedMessages(uint16_t applId, bool written) {
  std::shared_ptr<CapiRegistration> reg = FindRegistration(applId);
  if (reg == nullptr) return -1;
  return static_cast<int>(written ? reg->writtenQueue.Count() : reg->outQueue.Count());
}

// Fetches one message per signal. A confirmation retires its request before the handler sees it,
// and the handler's responses go through the Out queue, so the sender thread hands them over
// rather than this one.
void CapiSignal(uint16_t applId) {
  std::shared_ptr<CapiRegistration> reg = FindRegistration(applId);
  if (reg == nullptr) return;
  void* fetched = nullptr;
  if (reg->module.apiGetMessage(applId, &fetched) != capi::kOk || fetched == nullptr) return;
  const auto* message = static_cast<const uint8_t*>(fetched);
  uint16_t length = Word(message, 0);
  if (length < sizeof(capi::MessageHeader)) return;
  if (message[5] == capi::kConf) RetireRequest(*reg, message[4]);
  CapiBlockArea area{reg->buffer, reg->dataAreaSize, reg->maxBlockLen};
  HandleCapiMessage(applId, applId == gCapi.applId, message, length, area,
                    [&reg](uint8_t* response) { reg->outQueue.Write(response); });
}
