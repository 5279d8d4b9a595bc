// Feeds arbitrary file information (name, size and date fields of a ZFILE
// offer) to the receiver, which creates the file in a fresh inbound folder,
// and checks that whatever it stored stays inside that folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "protocols/zmodem_receiver.h"
#include "support/fake_clock.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"

using namespace orba;
namespace fs = std::filesystem;

namespace {

class NullSink : public TransferSink {
 public:
  void StatusText(int, const char*) override {}
  void Progress(uint32_t, uint32_t) override {}
  void FileDone(TransferDirection) override {}
  void Done(int) override {}
};

test::Bytes Frames(const uint8_t* info, size_t size) {
  std::string frames = test::ScriptedLine::WrittenBy([&](Line& out) {
    SendHeader(out, ZBIN32, MakeHeader(ZFILE));
    SendSubpacket(out, info, size > kMaxSubpacket ? kMaxSubpacket : size, ZCRCW, true);
    SendHeader(out, ZBIN32, MakeHeader(ZDATA, 0));
    const uint8_t body[] = "content";
    SendSubpacket(out, body, 7, ZCRCE, true);
    SendHeader(out, ZHEX, MakeHeader(ZEOF, 7));
    SendHeader(out, ZHEX, MakeHeader(ZFIN));
  });
  return test::Bytes(frames.begin(), frames.end());
}

size_t CountEntries(const fs::path& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The name rule alone.
  FileOffer offer = ParseFileOffer(data, size, 0);
  std::string name = InboundName(offer.name, 255);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.size() > 255)
    std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) std::abort();

  // The whole offer, through the receiver, into a folder inside a sandbox.
  static const test::TempDir folder;
  const fs::path sandbox = folder.Path();
  const fs::path inbound = sandbox / "in";
  std::error_code ec;
  fs::remove_all(inbound, ec);
  fs::create_directory(inbound);

  test::FakeClock clock;
  test::ScriptedLine line(clock);
  line.At(0, Frames(data, size));
  std::vector<uint8_t> ring(kInputRingSize);
  TransferArea area{};
  area.input.buffer = ring.data();
  NullSink sink;
  RunZmodemReceiver(line, area, inbound.string() + "/", clock, sink);
  if (area.file >= 0) close(area.file);

  if (CountEntries(sandbox) != 1) std::abort();  // nothing beside the inbound folder
  for (const auto& entry : fs::directory_iterator(inbound)) {
    if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
  }
  if (CountEntries(inbound) > 1) std::abort();
  return 0;
}
