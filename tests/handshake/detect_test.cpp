// Handshake detection against scripted remotes in virtual time: wake-up,
// listening, the lines that start EMSI or WaZOO, and the 30-s limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/handshake_detect.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

namespace orba {
namespace {

using Reports = std::vector<std::pair<std::string, int>>;

// Each test runs the whole detection against a scripted line and then compares the recorded status
// texts, reports and written bytes. The line and the worker share one fake clock, so the 30
// seconds of a failed handshake pass without real waiting. The remote acts only from the line's
// peer callback, which means it speaks only in reply to something we wrote.
class DetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ConfigureTestSystem();
    work.calledAddress = test::kCalled;
  }
  void Run() {
    HandshakeLink link(line, clock, sink, work, nullptr);
    RunHandshakeWorker(link);
  }
  // The remote answers our first write with `bytes`, then says nothing.
  void AnswerFirstCrWith(std::string bytes) {
    // The flag lives in the closure, hence mutable: later writes of ours still call the peer but
    // get no answer.
    line.peer = [this, bytes, answered = false](std::string_view) mutable {
      if (!answered) line.Send(bytes, 200);
      answered = true;
    };
  }

  // Must stay above the line, which is constructed with a reference to it.
  test::FakeClock clock;
  test::ScriptedLine line{clock};
  test::HandshakeRecorder sink;
  HandshakeWork work{};
};

TEST_F(DetectTest, SilentRemoteHearsACarriageReturnEverySecondForThirtySeconds) {
  Run();
  std::vector<std::string> expected(30, "Beep!");
  expected.push_back("Handshake timeout");
  EXPECT_EQ(sink.statuses(), expected);
  EXPECT_EQ(line.written(), std::string(30, '\r'));
  // With nothing detected the failure is still reported under the name WaZOO.
  EXPECT_EQ(sink.reports(), (Reports{{"WaZOO", HS_FAILED}}));
  EXPECT_EQ(clock.NowMs(), 30000);
}

TEST_F(DetectTest, BannerIsShownThenPingGoesOutWhileTheLineIsQuiet) {
  AnswerFirstCrWith("\r\rAddress: 2:5020/999 using ifcico\r");
  Run();
  auto statuses = sink.statuses();
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], "Beep!");
  EXPECT_EQ(statuses[1], "Address: 2:5020/999 using ifcico");
  EXPECT_EQ(statuses[2], "*ping*");
  EXPECT_EQ(statuses.back(), "Handshake timeout");
  int pings = sink.Count("*ping*");
  // The first of the 30 seconds goes to the beep, which leaves at most 29 for pings; the banner
  // may cost one more.
  EXPECT_GE(pings, 28);
  EXPECT_LE(pings, 29);
  // The leading CR belongs to the beep, and each ping adds a CR and the byte F1. Building the text
  // from the counted pings lets either permitted count pass.
  EXPECT_EQ(line.written(), "\r" + [&] {
    std::string s;
    for (int i = 0; i < pings; ++i) s += "\r\xF1";
    return s;
  }());
  EXPECT_EQ(sink.reports(), (Reports{{"WaZOO", HS_FAILED}}));
}

TEST_F(DetectTest, WhatALineStarts) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* detected;  // the status, or null for none
  };
  // A request wins over an ENQ in the same line. A lone ENQ needs no CR once the line falls quiet,
  // but an ENQ followed by 120 other bytes without a CR starts nothing, and neither does a request
  // whose CR never comes.
  const Case cases[] = {
      {"EMSI request", "\r**EMSI_REQA77E\r\x11", "EMSI detected"},
      {"request and ENQ in one line", "x\x05y**EMSI_REQA77E\r", "EMSI detected"},
      {"ENQ in a line", "\x05\r", "WaZOO detected"},
      {"bare ENQ, then quiet", "\x05", "WaZOO detected"},
      {"ENQ among 100 bytes without CR", "\x05" + std::string(120, 'x'), nullptr},
      {"unfinished request", "**EMSI_REQA77E", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock, line and recorder for each case, so that the 30-s limit starts from zero and no
    // status carries over.
    test::FakeClock caseClock;
    test::ScriptedLine caseLine(caseClock);
    test::HandshakeRecorder caseSink;
    caseLine.peer = [&, answered = false](std::string_view) mutable {
      if (!answered) caseLine.Send(c.bytes, 200);
      answered = true;
    };
    HandshakeWork caseWork{};
    HandshakeLink link(caseLine, caseClock, caseSink, caseWork, nullptr);
    RunHandshakeWorker(link);
    int emsi = caseSink.Count("EMSI detected");
    int wazoo = caseSink.Count("WaZOO detected");
    // The bool compares as 0 or 1, so a status shown twice fails too; the null test comes first
    // because a std::string cannot be made from null.
    EXPECT_EQ(emsi, c.detected && std::string(c.detected) == "EMSI detected");
    EXPECT_EQ(wazoo, c.detected && std::string(c.detected) == "WaZOO detected");
    // Stops the test here if there is no report, since the checks below index the first one.
    ASSERT_EQ(caseSink.reports().size(), 1u);
    if (!c.detected) {
      EXPECT_EQ(caseSink.reports()[0], (std::pair<std::string, int>{"WaZOO", HS_FAILED}));
      EXPECT_EQ(caseSink.Count("Handshake timeout"), 1);
    } else {
      EXPECT_EQ(caseSink.reports()[0].first, emsi ? "EMSI" : "WaZOO");
      EXPECT_EQ(caseSink.Count("Handshake timeout"), 0);
    }
  }
}

}  // namespace
}  // namespace orba
