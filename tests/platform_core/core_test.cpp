// The Qt-free services: stop-aware sleeps and workers, post retry without a
// window system, atoms, the log line format and the error box text, CRCs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/atoms.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/messaging.h"
#include "platform/worker.h"
#include "protocols/crc.h"

using namespace std::chrono;

TEST(Worker, SleepEndsSoonAfterStop) {
  auto start = steady_clock::now();
  // Starts true, so the false checked below can only come from the interrupted sleep. The join at
  // the end of the block lets the test read it without an atomic.
  bool sleptOut = true;
  {
    std::jthread w = orba::StartWorker([&](std::stop_token) { sleptOut = orba::InterruptibleSleep(10000); });
    std::this_thread::sleep_for(milliseconds(50));
  }  // request stop + join
  EXPECT_FALSE(sleptOut);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 1000);
}

TEST(Worker, PostRetryEndsOnStopWhenNothingTakesIt) {
  // Starts nonzero, so the 0 checked below proves that the retry came back and reported failure.
  BOOL result = 1;
  {
    std::jthread w = orba::StartWorker([&](std::stop_token) {
      result = WinPostMsgRetry(nullptr, WM_USER, nullptr, nullptr);
    });
    // Leaves the worker time to be inside its retries before the closing brace asks it to stop.
    std::this_thread::sleep_for(milliseconds(120));
  }
  EXPECT_EQ(result, 0);
}

TEST(Atoms, RoundTripAndGoneAfterDelete) {
  HATOMTBL t = WinCreateAtomTable();
  std::string longText(150, 'x');
  ATOM a = WinAddAtom(t, "Sent: FILE.PKT");
  ATOM b = WinAddAtom(t, longText.c_str());
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  char buf[100];
  // The returned length leaves out the terminating zero: 6 characters of "Sent: " and 8 of
  // "FILE.PKT" give 14.
  EXPECT_EQ(WinQueryAtomName(t, a, buf, sizeof buf), 14u);
  EXPECT_STREQ(buf, "Sent: FILE.PKT");
  // A text of 150 characters fills the 100-byte buffer with 99 characters and the zero.
  EXPECT_EQ(WinQueryAtomName(t, b, buf, sizeof buf), 99u);
  WinDeleteAtom(t, a);
  EXPECT_EQ(WinQueryAtomName(t, a, buf, sizeof buf), 0u);
  WinDestroyAtomTable(t);
}

TEST(Atoms, SameTextSharesAnAtomUntilItsLastUse) {
  HATOMTBL t = WinCreateAtomTable();
  char buf[100];
  ATOM a = WinAddAtom(t, "Data received (1024/2048)");
  EXPECT_EQ(WinAddAtom(t, "Data received (1024/2048)"), a);
  EXPECT_NE(WinAddAtom(t, "Data received (1024/3072)"), a);
  // Texts cut to the same 99 characters are the same text.
  ATOM cut = WinAddAtom(t, (std::string(99, 'y') + "1").c_str());
  // The two texts differ only in their 100th character, which the cut removes.
  EXPECT_EQ(WinAddAtom(t, (std::string(99, 'y') + "2").c_str()), cut);
  // Two adds of this text returned the same atom, so it takes two deletes before the name is gone.
  WinDeleteAtom(t, a);
  EXPECT_EQ(WinQueryAtomName(t, a, buf, sizeof buf), 25u) << "one use is left";
  WinDeleteAtom(t, a);
  EXPECT_EQ(WinQueryAtomName(t, a, buf, sizeof buf), 0u);
  // The text is free again: adding it makes an atom that reads back.
  ATOM again = WinAddAtom(t, "Data received (1024/2048)");
  ASSERT_NE(again, 0);
  EXPECT_EQ(WinQueryAtomName(t, again, buf, sizeof buf), 25u);
  EXPECT_STREQ(buf, "Data received (1024/2048)");
  WinDestroyAtomTable(t);
}

TEST(Log, LinesAreStampedCutAndNullIsEmpty) {
  std::vector<std::string> lines;
  orba::SetLogSink([&](const char* l) { lines.emplace_back(l); });
  WriteLog("Terminal on %s", "COM2");
  WriteLog(nullptr);
  WriteLog("%s", std::string(700, 'a').c_str());
  // The sink holds a reference to the local vector, so it is taken out before any ASSERT can leave
  // the test.
  orba::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  // "dd.mm.yyyy hh:mm:ss " then the message.
  ASSERT_EQ(lines[0].size(), 20u + 16u);
  EXPECT_EQ(lines[0][2], '.');
  EXPECT_EQ(lines[0][5], '.');
  EXPECT_EQ(lines[0][10], ' ');
  EXPECT_EQ(lines[0][13], ':');
  EXPECT_EQ(lines[0].substr(20), "Terminal on COM2");
  // A null format still reaches the sink, as a line without even the 20-character stamp.
  EXPECT_EQ(lines[1], "");
  // The limit covers the whole line, stamp included.
  EXPECT_EQ(lines[2].size(), orba::kLogLimit);
}

TEST(Log, ErrorBoxTextIsLoggedAndShown) {
  std::vector<std::string> lines;
  std::string shown;
  orba::SetLogSink([&](const char* l) { lines.emplace_back(l); });
  orba::SetErrorBoxPresenter([&](const char* text) {
    shown = text;
    return 1;
  });
  // ENOENT is 2, which appears as rc=2 in the text; the return value is the presenter's 1.
  int r = ErrorBox(ENOENT, "Cannot open Logfile %s", "/var/log/X.LOG");
  orba::SetLogSink(nullptr);
  orba::SetErrorBoxPresenter(nullptr);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown, "Cannot open Logfile /var/log/X.LOG\nrc=2 Class=8 Action=3 Locus=2 ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "Error: " + shown);
}

TEST(FixedText, CopyCutsToWidthAndKeepsTail) {
  char field[6];
  // The filler shows which bytes the copy touches: "ab" and its zero take three, the other three
  // stay 'z'.
  std::memset(field, 'z', sizeof field);
  orba::CopyText(field, "ab");
  EXPECT_EQ(std::string(field, 6), std::string("ab\0zzz", 6));
  orba::CopyText(field, "abcdefgh");
  // Six bytes hold five characters and the zero.
  EXPECT_EQ(orba::FieldText(field), "abcde");
}

TEST(Crc, CheckValues) {
  // The digits 1 to 9 are the customary check input for CRCs, without a terminating zero.
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(orba::Crc16(check, 9), 0x31C3);
  EXPECT_EQ(orba::Crc32(check, 9), 0xCBF43926u);
}
