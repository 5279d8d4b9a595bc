// The log file: opened for appending (created when missing) with a write
// lock that keeps a second program from writing into it, one line at a time
// with CR LF.  Main thread only (the Logfile window owns it).
#pragma once

namespace orba {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // 0, or the errno of the failure (EAGAIN when another program holds the
  // file's lock).
  [[nodiscard]] int Open(const char* path);
  // Writes the line's characters and "\r\n" at the end of the file; write
  // errors are not reported.  Nothing happens while the file is not open.
  void WriteLine(const char* line);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace orba
