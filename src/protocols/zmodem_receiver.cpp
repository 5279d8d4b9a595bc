#include "protocols/zmodem_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fixed_text.h"
#include "platform/log.h"
#include "protocols/crc.h"
#include "protocols/zmodem_dates.h"

namespace orba {
namespace {

constexpr int kMaxInvitations = 8;
constexpr int64_t kInvitationMs = 5000;
constexpr int kInvitePollMs = 100;
constexpr uint32_t kResumeUnit = 1024;
constexpr int kQuietSenderMs = 10000;  // of silence on the line
constexpr int kMaxQuietRounds = 6;
constexpr int64_t kRepeatRequestMs = 1000;
// How long a sender may take to answer our request for its file's CRC (it
// reads the whole file for it).  One that does not know the request offers
// the file again at once instead.
constexpr int kCrcAnswerMs = 5000;
// Files whose whole-file CRC came out wrong are received once more from the
// start; a second wrong one ends the batch.
constexpr int kWrongFileRetries = 1;
// Received data goes to the disk in writes of this size, and at least once
// a second, when the file also gets its date again.
constexpr size_t kWriteChunk = 65536;
constexpr int64_t kDateEveryMs = 1000;
constexpr size_t kPathWidth = sizeof(FileEntry::path);
// Replacement last characters for a file received under a new name.
constexpr char kRenameChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

enum class Opened { kCreated, kExisted, kFailed };

// Opens a regular file in the inbound folder, never through a symbolic
// link.  When it fails, `why` says what stood in the way.
Opened OpenInbound(const std::string& path, int& fd, std::string& why) {
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) return Opened::kCreated;
  if (errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return Opened::kFailed;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    why = "it is not a regular file";
    return Opened::kFailed;
  }
  return Opened::kExisted;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t count, off_t at) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, data, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void SetFileDate(int fd, int64_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  ::futimens(fd, times);
}

class ZmodemReceiver : public TransferWorker {
 public:
  ZmodemReceiver(Line& line, TransferArea& area, const std::string& inbound, Clock& clock,
                 TransferSink& sink)
      : TransferWorker(line, area, clock, sink), inbound_(inbound) {}
  BatchEnd Run();

 private:
  enum class State {
    kInvite,           // ZRINIT, then wait up to 5 s for a header start
    kHeaderStep,       // what does the sender want?
    kFileOffer,        // ZFILE: decide new, resume, skip or rename
    kCrcRequest,       // ZCRC: the sender's Crc32 of the whole file, to check ours against
    kPositionRequest,  // ZRPOS
    kAwaitFrame,       // the header after a frame, or the ZDATA at our position
    kData,             // subpackets of one frame
    kEndOfFile,
    kFinish,
  };

  State Invite();
  State HeaderStep();
  State FileOfferStep();
  State Rename(const std::string& name);
  State Accepted(uint32_t position);
  State CrcRequest();
  State PositionRequest();
  State AwaitFrame();
  State QuietSender();
  State Data();
  State EndOfFile();
  State Contradicted();
  void TakeCrcAnswer(const ZmodemHeader& answer);
  void DiscardFrom(uint32_t position, uint32_t crcUpTo);
  bool Store(const uint8_t* data, size_t count);
  bool Flush();
  void LeaveFile();
  State FileError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  State WriteError() { return FileError("Cannot write %s: %s", path_.c_str(), std::strerror(errno)); }
  ReceiveOutcome ReadSubpacket(bool crc32, FrameLimit limit = {});
  bool DataCrc32() const { return dataForm_ == ZBIN32; }
  State Stop() {
    stopped_ = true;
    return State::kFinish;
  }

  const std::string& inbound_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kMaxSubpacket + 1);
  Subpacket sub_{buffer_.data(), 0, 0};
  ZmodemHeader header_{};
  int tries_ = 0;
  int quietRounds_ = 0;  // quiet waits since data last arrived
  int64_t lastRequestMs_ = 0;
  bool requestPending_ = false;  // a ZRPOS went out and its frame has not begun
  FileOffer offer_;
  std::string path_;
  // Every byte before position_ is written at its offset, as far as we
  // know; every byte before agreed_ is known to be: the sender started a
  // frame there with our count.  The Crc32 of the bytes up to each.
  uint32_t position_ = 0;
  uint32_t fileCrc_ = 0;
  uint32_t agreed_ = 0;
  uint32_t agreedCrc_ = 0;
  bool crcAsked_ = false;     // ZCRC went out for this file
  bool crcKnown_ = false;     // and the sender answered with its file's Crc32
  uint32_t senderCrc_ = 0;
  int wrongFiles_ = 0;
  // Data not yet on the disk: the bytes from pendingAt_ to position_.
  std::vector<uint8_t> pending_;
  uint32_t pendingAt_ = 0;
  int64_t datedMs_ = 0;
  uint64_t total_ = 0;
  int64_t startMs_ = 0;
  uint32_t lastCps_ = 0;
  uint8_t dataForm_ = 0;
  bool stopped_ = false;
  bool complete_ = false;
};

BatchEnd ZmodemReceiver::Run() {
  area_.file = -1;
  Receive(header_, nullptr, ReceiveMode::kResetRing);
  State state = State::kInvite;
  while (state != State::kFinish) {
    switch (state) {
      case State::kInvite: state = Invite(); break;
      case State::kHeaderStep: state = HeaderStep(); break;
      case State::kFileOffer: state = FileOfferStep(); break;
      case State::kCrcRequest: state = CrcRequest(); break;
      case State::kPositionRequest: state = PositionRequest(); break;
      case State::kAwaitFrame: state = AwaitFrame(); break;
      case State::kData: state = Data(); break;
      case State::kEndOfFile: state = EndOfFile(); break;
      case State::kFinish: break;
    }
  }
  LeaveFile();
  if (stopped_) return BatchEnd::kStopped;
  return EndBatch(complete_);
}

ZmodemReceiver::State ZmodemReceiver::Invite() {
  // Buffer size 0 (stream without limit); CANFDX, CANOVIO and CANFC32.
  SendHeader(line_, ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32}});
  const int64_t sentMs = clock_.NowMs();
  ++tries_;
  Show(kFieldStatus, "ZRINIT sent");
  while (clock_.NowMs() - sentMs < kInvitationMs) {
    ReceiveOutcome peek = Receive(header_, nullptr, ReceiveMode::kPeek);
    if (peek == ReceiveOutcome::kStopped) return Stop();
    if (peek == ReceiveOutcome::kHeaderPending) return State::kHeaderStep;
    line_.WaitForInput(kInvitePollMs);
  }
  if (tries_ < kMaxInvitations) return State::kInvite;
  Show(kFieldStatus, "Timeout");
  return State::kFinish;
}

ZmodemReceiver::State ZmodemReceiver::HeaderStep() {
  for (;;) {
    switch (Receive(header_, nullptr, ReceiveMode::kHeader)) {
      case ReceiveOutcome::kStopped:
        return Stop();
      case ReceiveOutcome::kTimedOut:
        // A silent sender: invite again; the invitations end the batch.
        return State::kInvite;
      case ReceiveOutcome::kHeaderBad:
        // Noise hit the header, so its type cannot be trusted (a ZFIN would
        // end the batch, a ZRINIT fail it): invite again, which counts.
        return State::kInvite;
      case ReceiveOutcome::kCancelled:
        return State::kFinish;
      default:
        break;
    }
    switch (header_.type) {
      case ZRQINIT:
        Show(kFieldStatus, "ZRQINIT received");
        tries_ = 0;
        return State::kInvite;
      case ZRINIT:
        Show(kFieldStatus, "ZRINIT received - Sender not operational");
        return State::kFinish;
      case ZSINIT:
        if (ReadSubpacket(header_.format == ZBIN32) == ReceiveOutcome::kStopped) return Stop();
        Show(kFieldStatus, "ZSINIT received");
        SendHex(ZACK);
        Show(kFieldStatus, "ZACK sent");
        break;
      case ZFILE:
        return State::kFileOffer;
      case ZFIN:
        Show(kFieldStatus, "ZFIN received");
        SendHex(ZFIN);
        Show(kFieldStatus, "ZFIN sent");
        complete_ = true;
        return State::kFinish;
      default:
        ShowUnexpected(1, header_);
        break;
    }
  }
}

ReceiveOutcome ZmodemReceiver::ReadSubpacket(bool crc32, FrameLimit limit) {
  ZmodemHeader unused;
  return Receive(unused, &sub_, crc32 ? ReceiveMode::kSubpacket32 : ReceiveMode::kSubpacket16, limit);
}

ZmodemReceiver::State ZmodemReceiver::FileOfferStep() {
  Show(kFieldStatus, "ZFILE received");
  ReceiveOutcome got = ReadSubpacket(header_.format == ZBIN32);
  if (got == ReceiveOutcome::kStopped) return Stop();
  if (got != ReceiveOutcome::kDataGood) {
    // A damaged offer would give a wrong name or date: invite it again.
    SendHeader(line_, ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32}});
    Show(kFieldStatus, "ZRINIT sent");
    return State::kHeaderStep;
  }
  offer_ = ParseFileOffer(sub_.buffer, sub_.length, clock_.UnixSeconds());
  // A file that cannot be stored is refused with an error, never skipped: a
  // sender counts a skipped file as delivered.
  if (inbound_.size() + 1 >= kPathWidth)
    return FileError("Cannot store files in %s: the folder's name is too long", inbound_.c_str());
  std::error_code created;
  if (!inbound_.empty()) std::filesystem::create_directories(inbound_, created);
  if (created) return FileError("Cannot create the inbound folder %s: %s", inbound_.c_str(), created.message().c_str());
  std::string name = InboundName(offer_.name, kPathWidth - 1 - inbound_.size());
  Show(kFieldName, "%s", name.c_str());
  Show(kFieldSize, "%lld", static_cast<long long>(offer_.size));
  Show(kFieldDate, "%s", FileDateText(offer_.mtime).c_str());
  path_ = inbound_ + name;
  startMs_ = clock_.NowMs();
  position_ = 0;
  total_ = 0;
  lastCps_ = 0;
  quietRounds_ = 0;

  int fd = -1;
  std::string why;
  switch (OpenInbound(path_, fd, why)) {
    case Opened::kFailed:
      return FileError("Cannot store %s: %s", path_.c_str(), why.c_str());
    case Opened::kCreated:
      area_.file = fd;
      return Accepted(0);
    case Opened::kExisted:
      break;
  }
  area_.file = fd;
  struct stat st{};
  ::fstat(fd, &st);
  const int64_t localSize = st.st_size;
  if (st.st_mtime != offer_.mtime || offer_.size < localSize) return Rename(name);
  if (offer_.size == localSize) {
    CloseFile();
    SendHex(ZSKIP);
    Show(kFieldStatus, "same file exists: ZSKIP sent");
    return State::kHeaderStep;
  }
  // The same file, cut short earlier: go on from the last whole kilobyte.
  const uint32_t resumeAt = static_cast<uint32_t>(localSize / kResumeUnit * kResumeUnit);
  Show(kFieldStatus, "resuming transfer at %u", resumeAt);
  return Accepted(resumeAt);
}

// The file is open and will be written from `position` on (0, or where an
// earlier call stopped).  What is there already counts into the file's
// Crc32, which is checked against the sender's at the end.
ZmodemReceiver::State ZmodemReceiver::Accepted(uint32_t position) {
  position_ = agreed_ = pendingAt_ = position;
  pending_.clear();
  datedMs_ = clock_.NowMs();
  fileCrc_ = 0;
  std::vector<uint8_t> chunk(position > 0 ? 65536 : 0);
  for (uint32_t at = 0; at < position;) {
    ssize_t n = ::pread(area_.file, chunk.data(), std::min<size_t>(chunk.size(), position - at), at);
    if (n <= 0) return FileError("Cannot read %s", path_.c_str());
    fileCrc_ = Crc32Combine(fileCrc_, Crc32(chunk.data(), static_cast<size_t>(n)), static_cast<uint64_t>(n));
    at += static_cast<uint32_t>(n);
  }
  agreedCrc_ = fileCrc_;
  crcAsked_ = crcKnown_ = false;
  wrongFiles_ = 0;
  return State::kCrcRequest;
}

// Asks the sender for its Crc32 of the whole file.  A sender that does not
// know the request offers the file again (or says nothing): then the file
// is taken without that check.
ZmodemReceiver::State ZmodemReceiver::CrcRequest() {
  SendHex(ZCRC, 0);
  Show(kFieldStatus, "ZCRC sent");
  crcAsked_ = true;
  for (;;) {
    ReceiveOutcome got = Receive(header_, nullptr, ReceiveMode::kHeader, FrameLimit::Quiet(kCrcAnswerMs));
    if (got == ReceiveOutcome::kStopped) return Stop();
    if (got == ReceiveOutcome::kCancelled) return State::kFinish;
    if (got == ReceiveOutcome::kTimedOut) return State::kPositionRequest;
    if (got != ReceiveOutcome::kHeaderGood) continue;
    if (header_.type == ZCRC) {
      TakeCrcAnswer(header_);
      return State::kPositionRequest;
    }
    if (header_.type == ZFILE) {
      if (ReadSubpacket(header_.format == ZBIN32) == ReceiveOutcome::kStopped) return Stop();
      return State::kPositionRequest;
    }
  }
}

void ZmodemReceiver::TakeCrcAnswer(const ZmodemHeader& answer) {
  if (!crcAsked_ || crcKnown_) return;
  crcKnown_ = true;
  senderCrc_ = HeaderPosition(answer);
  Show(kFieldStatus, "ZCRC received");
}

ZmodemReceiver::State ZmodemReceiver::Rename(const std::string& name) {
  for (const char* c = kRenameChars; *c; ++c) {
    CloseFile();
    std::string newName = name;
    newName.back() = *c;
    path_ = inbound_ + newName;
    int fd = -1;
    std::string why;
    Opened opened = OpenInbound(path_, fd, why);
    if (opened == Opened::kFailed) return FileError("Cannot store %s: %s", path_.c_str(), why.c_str());
    area_.file = fd;
    if (opened == Opened::kCreated) {
      Show(kFieldStatus, "File renamed: %s to %s", name.c_str(), newName.c_str());
      return Accepted(0);
    }
  }
  CloseFile();
  return FileError("Cannot store %s%s: every other name is taken", inbound_.c_str(), name.c_str());
}

ZmodemReceiver::State ZmodemReceiver::PositionRequest() {
  SendHex(ZRPOS, position_);
  Show(kFieldStatus, "ZRPOS sent (%u)", position_);
  lastRequestMs_ = clock_.NowMs();
  requestPending_ = true;
  return State::kAwaitFrame;
}

// Waits for the header after a frame, or for the ZDATA that starts a frame
// at our position after a request.  When the sender shows that it missed
// our request (it goes quiet, asks with ZNAK, offers the file again, or
// frames keep coming from elsewhere), the request goes out again.  A sender
// waiting for an answer we never saw looks the same as a quiet one, so that
// wait is short; after a minute of quiet the batch ends.
ZmodemReceiver::State ZmodemReceiver::AwaitFrame() {
  for (;;) {
    ReceiveOutcome got = Receive(header_, nullptr, ReceiveMode::kHeader, FrameLimit::Quiet(kQuietSenderMs));
    if (got == ReceiveOutcome::kStopped) return Stop();
    if (got == ReceiveOutcome::kCancelled) return State::kFinish;
    if (got == ReceiveOutcome::kTimedOut) return QuietSender();
    if (got != ReceiveOutcome::kHeaderGood) continue;
    // Frames sent before our request still arrive for a while; asking again
    // for each of them would make the sender start over as often.
    const bool repeatDue = !requestPending_ || clock_.NowMs() - lastRequestMs_ >= kRepeatRequestMs;
    switch (header_.type) {
      case ZDATA:
        Show(kFieldStatus, "ZDATA received");
        dataForm_ = header_.format;
        Show(kFieldCrc, DataCrc32() ? "CRC-32" : "CRC-16");
        if (HeaderPosition(header_) == position_) {
          // The sender starts a frame at our count: all before it is in place.
          requestPending_ = false;
          agreed_ = position_;
          agreedCrc_ = fileCrc_;
          return State::kData;
        }
        Show(kFieldStatus, "incorrect offset");
        // With no request of ours on the way, the sender's count and ours
        // differ: a whole subpacket went missing or came twice.
        if (!requestPending_) return Contradicted();
        if (repeatDue) return State::kPositionRequest;
        break;
      case ZEOF:
        if (!requestPending_ || HeaderPosition(header_) == position_) return State::kEndOfFile;
        if (repeatDue) return State::kPositionRequest;
        break;
      case ZCRC:
        TakeCrcAnswer(header_);  // a late answer to our request
        break;
      case ZFILE:
      case ZNAK:
        return State::kPositionRequest;
      default:
        break;
    }
  }
}

// The sender's position contradicts our count with no request of ours
// pending.  Only what came before the last position both sides agreed on
// is known to sit at its offset; the rest is discarded and asked for again.
ZmodemReceiver::State ZmodemReceiver::Contradicted() {
  if (position_ > agreed_) sink_.Dropped(position_ - agreed_, DropReason::kContradicted);
  Show(kFieldStatus, "data since %u discarded", agreed_);
  DiscardFrom(agreed_, agreedCrc_);
  return State::kPositionRequest;
}

// Forgets the file from `position` on, so that neither this call nor a
// later resume can take what lay there.
void ZmodemReceiver::DiscardFrom(uint32_t position, uint32_t crcUpTo) {
  Flush();
  ::ftruncate(area_.file, position);
  SetFileDate(area_.file, offer_.mtime);
  position_ = agreed_ = pendingAt_ = position;
  fileCrc_ = agreedCrc_ = crcUpTo;
}

// Takes data at position_; what has gathered goes to the disk in large
// writes.  False when the disk refused (errno says why).
bool ZmodemReceiver::Store(const uint8_t* data, size_t count) {
  pending_.insert(pending_.end(), data, data + count);
  return pending_.size() < kWriteChunk || Flush();
}

bool ZmodemReceiver::Flush() {
  if (pending_.empty()) return true;
  bool written = WriteAllAt(area_.file, pending_.data(), pending_.size(), pendingAt_);
  pendingAt_ += static_cast<uint32_t>(pending_.size());
  pending_.clear();
  return written;
}

// Every way out of a file that stays open (the batch ended, a stop, a cut
// line) leaves it with what arrived and its date, so the next call resumes
// it instead of taking it for another file.
void ZmodemReceiver::LeaveFile() {
  if (area_.file < 0) return;
  Flush();
  SetFileDate(area_.file, offer_.mtime);
}

// A file that cannot be stored or made right: the sender is told (ZFERR, it
// keeps the file), the reason goes to the log, and the batch ends; what was
// written stays.
ZmodemReceiver::State ZmodemReceiver::FileError(const char* fmt, ...) {
  char text[300];
  va_list args;
  va_start(args, fmt);
  FormatTextV(text, sizeof text, fmt, args);
  va_end(args);
  Show(kFieldStatus, "%s", text);
  WriteLog("  %s", text);
  SendHex(ZFERR);
  Show(kFieldStatus, "ZFERR sent");
  return State::kFinish;
}

ZmodemReceiver::State ZmodemReceiver::QuietSender() {
  return ++quietRounds_ > kMaxQuietRounds ? State::kFinish : State::kPositionRequest;
}

// The subpackets of one frame.  What follows a subpacket is what its frame
// end announces: ZCRCG and ZCRCQ another subpacket, ZCRCE and ZCRCW a header
// (ZEOF, or the ZDATA of the next frame).
ZmodemReceiver::State ZmodemReceiver::Data() {
  for (;;) {
    switch (ReadSubpacket(DataCrc32(), FrameLimit::Quiet(kQuietSenderMs))) {
      case ReceiveOutcome::kStopped:
        return Stop();
      case ReceiveOutcome::kDataBad:
        return State::kPositionRequest;
      case ReceiveOutcome::kTimedOut:
        // A frame end lost in noise leaves the sender waiting for an answer.
        return QuietSender();
      case ReceiveOutcome::kDataGood:
        break;
      default:
        return State::kFinish;
    }
    ShowBlock("Data received", sub_.length, position_);
    // Data beyond 4 GiB has no position to go to; like data the disk
    // refuses, it ends the batch, and what is written is kept.
    if (uint64_t{position_} + sub_.length > 0xFFFFFFFFu)
      return FileError("Cannot store %s: data beyond 4 GiB", path_.c_str());
    if (!Store(sub_.buffer, sub_.length)) return WriteError();
    if (clock_.NowMs() - datedMs_ >= kDateEveryMs) {
      if (!Flush()) return WriteError();
      SetFileDate(area_.file, offer_.mtime);
      datedMs_ = clock_.NowMs();
    }
    fileCrc_ = Crc32Combine(fileCrc_, sub_.dataCrc, sub_.length);
    position_ += sub_.length;
    total_ += sub_.length;
    quietRounds_ = 0;
    lastCps_ = Cps(total_, startMs_);
    Show(kFieldPosition, "%u", position_);
    ShowTimes(startMs_, lastCps_);
    sink_.Progress(position_, static_cast<uint32_t>(offer_.size));
    // ZCRCQ and ZCRCW want an acknowledgement; after ZCRCW the sender
    // starts a new frame with a ZDATA header at this position.  (Answering
    // ZCRCW with a position request instead makes senders that count
    // position requests as errors give up on a noisy line.)
    if (sub_.frameEnd == ZCRCQ || sub_.frameEnd == ZCRCW) {
      SendHex(ZACK, position_);
      Show(kFieldStatus, "ZACK sent");
    }
    if (sub_.frameEnd == ZCRCE || sub_.frameEnd == ZCRCW) return State::kAwaitFrame;
  }
}

ZmodemReceiver::State ZmodemReceiver::EndOfFile() {
  Show(kFieldStatus, "ZEOF received");
  // An end that is not our count: data went missing or came twice.
  if (HeaderPosition(header_) != position_) return Contradicted();
  // The file is complete only as the offer described it, to the byte and,
  // where the sender told its Crc32, to the bit.
  if (offer_.sizeKnown && static_cast<int64_t>(position_) != offer_.size)
    return FileError("File is %u bytes, offered with %lld", position_, static_cast<long long>(offer_.size));
  if (crcKnown_ && fileCrc_ != senderCrc_) {
    sink_.Dropped(position_, DropReason::kWrongFile);
    if (++wrongFiles_ > kWrongFileRetries) return FileError("File CRC differs from the sender's");
    Show(kFieldStatus, "File CRC differs: receiving it again");
    DiscardFrom(0, 0);
    return State::kPositionRequest;
  }
  if (!Flush()) return WriteError();
  // A resumed file that was longer than the data now ends where the data does.
  struct stat st{};
  if (::fstat(area_.file, &st) == 0 && st.st_size > static_cast<off_t>(position_))
    ::ftruncate(area_.file, position_);
  SetFileDate(area_.file, offer_.mtime);
  // Only a file the disk has taken whole is received.
  const int closed = ::close(area_.file);
  area_.file = -1;
  if (closed != 0) return WriteError();
  std::memset(&area_.lastFile, 0, sizeof area_.lastFile);
  CopyText(area_.lastFile.path, path_);  // fits: the name was cut to the width
  area_.lastFile.size = position_;
  area_.lastFile.cps = lastCps_;
  sink_.FileDone(TransferDirection::kReceiving);
  tries_ = 0;
  return State::kInvite;
}

}  // namespace

FileOffer ParseFileOffer(const uint8_t* data, size_t length, int64_t now) {
  FileOffer offer{"", 0, now};
  size_t nameEnd = 0;
  while (nameEnd < length && data[nameEnd] != 0) ++nameEnd;
  offer.name.assign(reinterpret_cast<const char*>(data), nameEnd);
  if (nameEnd + 1 < length) {
    std::string rest(reinterpret_cast<const char*>(data) + nameEnd + 1, length - nameEnd - 1);
    long size = 0;
    unsigned long mtime = 0;
    int got = std::sscanf(rest.c_str(), "%ld %lo", &size, &mtime);
    if (got >= 1) offer.size = size > 0 ? size : 0;
    offer.sizeKnown = got >= 1;
    if (got >= 2) offer.mtime = static_cast<int64_t>(mtime);
  }
  return offer;
}

std::string InboundName(std::string_view offered, size_t maxLength) {
  size_t cut = offered.find_last_of("/\\:");
  if (cut != std::string_view::npos) offered.remove_prefix(cut + 1);
  std::string name;
  for (unsigned char c : offered) {
    if (name.size() >= maxLength) break;
    if (c < 0x20 || c == 0x7F) c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    name.push_back(static_cast<char>(c));
  }
  if (name.empty() || name == "." || name == "..") name = std::string("NONAME").substr(0, maxLength);
  return name;
}

BatchEnd RunZmodemReceiver(Line& line, TransferArea& area, const std::string& inbound, Clock& clock,
                           TransferSink& sink) {
  return ZmodemReceiver(line, area, inbound, clock, sink).Run();
}

}  // namespace orba
