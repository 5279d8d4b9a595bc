// Look-ups per second in a compiled nodelist for an exact address, a net
// wildcard and a sysop-name prefix, with the index blocks each reads,
// beside a linear scan of "NODEX.DAT" for the same keys in the same run.
//
//   nodelist_bench [DIR]    DIR defaults to the compiled 1996 nodelist
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fido/address.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist/v7_format.h"
#include "nodelist/v7_record.h"
#include "platform/fixed_text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSecondsPerMeasure = 0.5;

// Runs fn over the keys, round and round, for about kSecondsPerMeasure.
double PerSecond(size_t keyCount, const std::function<void(size_t)>& fn, size_t* runs) {
  const Clock::time_point start = Clock::now();
  size_t n = 0;
  double elapsed = 0;
  do {
    fn(n % keyCount);
    ++n;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kSecondsPerMeasure);
  *runs = n;
  return n / elapsed;
}

std::vector<uint8_t> ReadDataFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  uint8_t chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  close(fd);
  return bytes;
}

// The scan a program without the index does: read the data file, decode
// every record, keep those that match.
size_t ScanDataFile(const std::string& name, const std::function<bool(const NodeRecord&)>& matches) {
  std::vector<uint8_t> bytes = ReadDataFile(name);
  size_t found = 0;
  v7::ForEachRecord(bytes.data(), bytes.size(), [&](int32_t, const NodeRecord& r) { found += matches(r); });
  return found;
}

std::string Surname(const char* sysopName) {
  const char* blank = strrchr(sysopName, ' ');
  return blank ? blank + 1 : sysopName;
}

struct Kind {
  const char* name;
  std::vector<NodelistRequest> requests;
  std::function<bool(const NodeRecord&, size_t)> scanMatches;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ORBA_TEST_DATA "/v7/1996/";
  if (dir.back() != '/') dir += '/';
  const std::string dataName = dir + v7::kDataName;

  // Keys taken from every 97th record of the file.
  std::vector<NodeRecord> sample;
  {
    std::vector<uint8_t> bytes = ReadDataFile(dataName);
    size_t i = 0;
    v7::ForEachRecord(bytes.data(), bytes.size(), [&](int32_t, const NodeRecord& r) {
      if (i++ % 97 == 0 && r.sysopName[0]) sample.push_back(r);
    });
  }
  if (sample.empty()) {
    fprintf(stderr, "no records in %s\n", dataName.c_str());
    return 1;
  }

  Kind kinds[3] = {{"exact address", {}, nullptr}, {"net wildcard", {}, nullptr}, {"sysop prefix", {}, nullptr}};
  std::vector<std::string> prefixes;
  for (const NodeRecord& r : sample) {
    NodelistRequest q{};
    q.keyKind = KeyKind::kAddress;
    q.key.address = r.address;
    kinds[0].requests.push_back(q);
    q.key.address = {r.address.zone, r.address.net, -1, -1};
    kinds[1].requests.push_back(q);
    q.keyKind = KeyKind::kName;
    prefixes.push_back(Surname(r.sysopName).substr(0, 3));
    orba::CopyText(q.key.name, prefixes.back());
    kinds[2].requests.push_back(q);
  }
  kinds[0].scanMatches = [&](const NodeRecord& r, size_t k) {
    return CompareAddress(r.address, kinds[0].requests[k].key.address) == 0;
  };
  kinds[1].scanMatches = [&](const NodeRecord& r, size_t k) {
    return CompareAddress(r.address, kinds[1].requests[k].key.address) == 0;
  };
  kinds[2].scanMatches = [&](const NodeRecord& r, size_t k) {
    return strncasecmp(Surname(r.sysopName).c_str(), prefixes[k].c_str(), prefixes[k].size()) == 0;
  };

  printf("nodelist %s, %zu keys of each kind\n", dir.c_str(), sample.size());
  printf("%-14s %12s %14s %12s %12s %8s\n", "key", "look-ups/s", "blocks/look-up", "found/look-up", "scans/s",
         "ratio");
  for (Kind& kind : kinds) {
    uint64_t blocks = 0, found = 0;
    size_t runs = 0;
    double lookUps = PerSecond(kind.requests.size(), [&](size_t k) {
      NodelistRequest q = kind.requests[k];
      LookUpStats stats;
      LookUpNodesIn(dir.c_str(), true, &q, &stats);
      blocks += stats.index.blocksRead;
      found += q.count;
      delete[] q.results;
    }, &runs);
    size_t scanRuns = 0;
    double scans = PerSecond(kind.requests.size(), [&](size_t k) {
      ScanDataFile(dataName, [&](const NodeRecord& r) { return kind.scanMatches(r, k); });
    }, &scanRuns);
    printf("%-14s %12.0f %14.1f %12.1f %12.1f %7.0fx\n", kind.name, lookUps, double(blocks) / runs,
           double(found) / runs, scans, lookUps / scans);
  }
  return 0;
}
