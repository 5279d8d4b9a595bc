// CrashMail, an independent tosser, as the reader of the packets we build:
// its configuration and folders in a temporary folder of the test.  It is
// the hub 2:9999/0 unless told otherwise; it keeps the netmail it tosses as
// stored messages in its netmail folder instead of routing it on.
#pragma once

#include <string>
#include <vector>

namespace orba::test {

inline constexpr char kCrashMail[] = "/usr/bin/crashmail";

class CrashMailPeer {
 public:
  // Makes its folders under `dir` (which must exist).
  explicit CrashMailPeer(const std::string& dir);

  static bool Available();

  // Writes its configuration: its own address `aka`, and `node` whose
  // packets must carry `password`.
  void Configure(const std::string& aka, const std::string& node, const std::string& password);
  // Tosses every packet in `folder`; returns crashmail's exit status.
  int Toss(const std::string& folder) const;

  // The paths of the stored messages in its netmail folder, by number.
  std::vector<std::string> Netmail() const;
  std::string Log() const;

 private:
  std::string dir_;
};

}  // namespace orba::test
