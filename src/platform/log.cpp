/*
 * Formats log lines and error messages and hands them to two replaceable outlets, a log sink and
 * an error box presenter. WriteLog formats, stamps and sends a line; ErrorBox adds the class,
 * action and locus found for the return code, logs the whole through WriteLog and then shows it.
 * Both outlets sit behind one mutex and are copied out before use, so either may be replaced while
 * other threads log. With no outlet set, the text is dropped.
 */
#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/fixed_text.h"

namespace orba {
namespace {

std::mutex sinkMutex;
LogSink logSink;
ErrorBoxPresenter boxPresenter;

// Returns a copy so that the sink runs after the mutex is released; a sink that itself logs would
// otherwise lock the mutex twice. A copy already taken can still be called after SetLogSink has
// replaced the sink.
LogSink CurrentSink() {
  std::lock_guard lock(sinkMutex);
  return logSink;
}

ErrorBoxPresenter CurrentPresenter() {
  std::lock_guard lock(sinkMutex);
  return boxPresenter;
}

// Error classes, actions and loci with the numbers the box text shows.
enum : int {
  kClassOutOfResource = 1,
  kClassTempSituation = 2,
  kClassAuthorization = 3,
  kClassInternal = 4,
  kClassHardwareFailure = 5,
  kClassAppError = 7,
  kClassNotFound = 8,
  kClassBadFormat = 9,
  kClassLocked = 10,
  kClassAlready = 12,
  kClassUnknown = 13,
  kClassCant = 14,
  kClassTime = 15,
};
enum : int {
  kActionRetry = 1,
  kActionDelayRetry = 2,
  kActionUser = 3,
  kActionAbort = 4,
  kActionIgnore = 6,
};
enum : int {
  kLocusUnknown = 1,
  kLocusDisk = 2,
  kLocusNet = 3,
  kLocusSerialDevice = 4,
  kLocusMemory = 5,
};

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex);
  logSink = std::move(sink);
}

void SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
  std::lock_guard lock(sinkMutex);
  boxPresenter = std::move(presenter);
}

// Codes without a case of their own fall to the unknown class. For example ENOENT (2) gives 8, 3
// and 2, which ErrorBox shows as "rc=2 Class=8 Action=3 Locus=2".
ErrorClass ClassifyError(int rc) {
  switch (rc) {
    case 0:
      return {0, 0, 0};
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return {kClassNotFound, kActionUser, kLocusDisk};
    case ENXIO:
    case ENODEV:
      return {kClassNotFound, kActionUser, kLocusSerialDevice};
    case EACCES:
    case EPERM:
    case EROFS:
      return {kClassAuthorization, kActionUser, kLocusDisk};
    case EBUSY:
    case ETXTBSY:
      return {kClassLocked, kActionDelayRetry, kLocusUnknown};
    case EAGAIN:
    case EINTR:
      return {kClassTempSituation, kActionDelayRetry, kLocusUnknown};
    case ENOMEM:
      return {kClassOutOfResource, kActionAbort, kLocusMemory};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return {kClassOutOfResource, kActionUser, kLocusDisk};
    case EMFILE:
    case ENFILE:
      return {kClassOutOfResource, kActionAbort, kLocusUnknown};
    case EIO:
      return {kClassHardwareFailure, kActionRetry, kLocusDisk};
    case EINVAL:
    case EBADF:
    case EFAULT:
    case ENOTTY:
      return {kClassAppError, kActionAbort, kLocusUnknown};
    case EEXIST:
    case EISDIR:
      return {kClassAlready, kActionIgnore, kLocusDisk};
    case ETIMEDOUT:
      return {kClassTime, kActionRetry, kLocusNet};
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ECONNRESET:
    case EPIPE:
      return {kClassCant, kActionRetry, kLocusNet};
    case ENOEXEC:
      return {kClassBadFormat, kActionUser, kLocusDisk};
    case ENOSYS:
      return {kClassInternal, kActionAbort, kLocusUnknown};
    default:
      return {kClassUnknown, kActionAbort, kLocusUnknown};
  }
}

std::string FormatLimited(size_t limit, const char* fmt, va_list args) {
  if (!fmt) return {};
  char buf[1024];
  va_list copy;
  // vsnprintf uses up the va_list it is given, so each pass formats from a fresh copy of args.
  va_copy(copy, args);
  int n = vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  std::string s;
  if (n < 0) return s;
  if (static_cast<size_t>(n) < sizeof buf) {
    s.assign(buf, static_cast<size_t>(n));
  } else {
    // The closing NUL needs room while vsnprintf writes: for n = 1500 the string is made 1501
    // long, then cut back to 1500.
    s.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    (void)vsnprintf(s.data(), s.size(), fmt, copy);  // sized by the first pass
    va_end(copy);
    s.resize(static_cast<size_t>(n));
  }
  if (s.size() > limit) s.resize(limit);
  return s;
}

std::string StampLine(const char* message) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char stamp[64];
  FormatText(stamp, "%02d.%02d.%04d %02d:%02d:%02d ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min,
             t.tm_sec);
  std::string line = stamp;
  line += message;
  // The stamp's 20 characters count toward the limit, so a message already cut to kLogLimit loses
  // its tail here.
  if (line.size() > kLogLimit) line.resize(kLogLimit);
  return line;
}

}  // namespace orba

void WriteLog(const char* fmt, ...) {
  std::string line;
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    std::string message = orba::FormatLimited(orba::kLogLimit, fmt, args);
    va_end(args);
    line = orba::StampLine(message.c_str());
  }
  if (orba::LogSink sink = orba::CurrentSink()) sink(line.c_str());
}

int ErrorBox(int rc, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = orba::FormatLimited(orba::kErrorTextLimit, fmt, args);
  va_end(args);
  orba::ErrorClass c = orba::ClassifyError(rc);
  char box[orba::kErrorBoxLimit + 1];
  orba::FormatText(box, "%s\nrc=%d Class=%d Action=%d Locus=%d ", text.c_str(), rc, c.errorClass, c.action, c.locus);
  // The text goes through "%s" because it may hold percent signs of its own. Logging comes first,
  // so the line is out even while a presenter waits for the user.
  WriteLog("Error: %s", box);
  if (orba::ErrorBoxPresenter present = orba::CurrentPresenter()) return present(box);
  return 0;
}
