// The log: WriteLog and ErrorBox, callable from every thread.
//
// WriteLog formats the message in the calling thread, stamps it with the
// local date and time ("%02d.%02d.%04d %02d:%02d:%02d", a blank, the message;
// message and line each at most 499 characters) and hands the line to the
// installed sink.  The application's sink is the Logfile window (it sends
// UM_LOG_LINE, so lines from all threads reach the file whole and in order);
// the command-line tools install sinks of their own.  With no sink the line
// is dropped.  A null format hands over an empty line without time stamp.
//
// ErrorBox logs "Error: <box text>" and shows the modal box through the
// installed presenter; the box text is "%s\nrc=%d Class=%d Action=%d
// Locus=%d " with the error classification of the return code.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace orba {

inline constexpr size_t kLogLimit = 499;        // message, and whole line
inline constexpr size_t kErrorTextLimit = 151;  // ErrorBox's formatted text
inline constexpr size_t kErrorBoxLimit = 199;   // ErrorBox's box text

using LogSink = std::function<void(const char* line)>;
// Shows the error box and returns its result.
using ErrorBoxPresenter = std::function<int(const char* boxText)>;

void SetLogSink(LogSink sink);
void SetErrorBoxPresenter(ErrorBoxPresenter presenter);

// The operating system's classification of a return code (an errno value).
struct ErrorClass {
  int errorClass;
  int action;
  int locus;
};
ErrorClass ClassifyError(int rc);

// The stamped line for a message at the current local time.
std::string StampLine(const char* message);
// Formats like vsnprintf, cut to `limit` characters.
std::string FormatLimited(size_t limit, const char* fmt, va_list args);

}  // namespace orba

void WriteLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int ErrorBox(int rc, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
