// Records from a profile made elsewhere may hold any bytes: texts without
// terminator, values out of range, lists without end mark.  The pages show
// them without reading past a field, and what they store is stable: a
// second round through the pages changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "settings/fixed_pages.h"
#include "settings/profile_pages.h"

using namespace orba::settings;

namespace {

template <typename Record>
Record Random(std::mt19937* rng) {
  Record r;
  auto* bytes = reinterpret_cast<unsigned char*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<unsigned char>((*rng)() & 0xFF);
  return r;
}

// One round: the record onto its page and back into a copy of itself.
template <typename Record, typename ToPage, typename FromPage>
Record Round(const Record& r, ToPage toPage, FromPage fromPage) {
  Record back = r;
  fromPage(toPage(r), &back);
  return back;
}

template <typename Record, typename ToPage, typename FromPage>
void ExpectStable(std::mt19937* rng, ToPage toPage, FromPage fromPage, const char* name) {
  for (int i = 0; i < 300; ++i) {
    Record once = Round(Random<Record>(rng), toPage, fromPage);
    Record twice = Round(once, toPage, fromPage);
    ASSERT_EQ(std::memcmp(&once, &twice, sizeof once), 0) << name << ", round " << i;
  }
}

TEST(ForeignRecords, ShowAndStoreStably) {
  std::mt19937 rng(20261218);
  ExpectStable<MySystem>(&rng, MySystemToPage, PageToMySystem, "MySystem");
  ExpectStable<Others>(&rng, OthersToPage, PageToOthers, "Others");
  auto noPath = [](const std::string&) { return false; };
  ExpectStable<Paths>(&rng, PathsToPage, [&](const PathsPage& p, Paths* r) { PageToPaths(p, r, noPath); }, "Paths");
  ExpectStable<Mail>(&rng, MailToPage, PageToMail, "Mail");
  ExpectStable<Launch>(&rng, LaunchToPage, PageToLaunch, "Launch");
  ExpectStable<PortEntry>(&rng, ComPortToPage, PageToComPort, "COMPort");
  ExpectStable<IsdnPortEntry>(&rng, IsdnPortToPage, PageToIsdnPort, "ISDNPort");
  ExpectStable<ModemProfile>(&rng, ModemToPage, PageToModem, "Modem");
  ExpectStable<IsdnProfile>(&rng, IsdnToPage, PageToIsdn, "ISDN");
}

}  // namespace
