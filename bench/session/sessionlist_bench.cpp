// The session list with many entries: queueing ENTRIES nodes (10,000), a
// second queueing of each (its entry is found), Hold and then Delete of all
// of them as one selection from the top, and scheduler ticks over the full
// list, both while its entries wait for a port and while they are held.
// The look-up is an in-memory nodelist and the view a list that keeps the
// order the hooks give it, so the figures are the list's own.  Each step is
// timed on its own; the best of RUNS runs (3) is shown beside its goal.
//
//   sessionlist_bench [ENTRIES] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_store.h"
#include "fido/address.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "session/session_list.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

FidoAddress NodeAddress(int n) {
  return {2, static_cast<int16_t>(1000 + n / 1000), static_cast<int16_t>(n % 1000 + 1), 0};
}

uint64_t Key(const FidoAddress& a) {
  return static_cast<uint64_t>(static_cast<uint16_t>(a.zone)) << 48 |
         static_cast<uint64_t>(static_cast<uint16_t>(a.net)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(a.node)) << 16 | static_cast<uint16_t>(a.point);
}

// Two ports of one modem profile that serves modem type 4, as a small system has.
void Configure() {
  gConfig.Clear();
  for (const char* codename : {"MODEM", "MODEM"}) {
    PortEntry port{};
    orba::CopyText(port.codename, codename);
    orba::CopyText(port.device, "TCP");
    gConfig.comPorts.push_back(port);
  }
  ModemProfile profile{};
  orba::CopyText(profile.portCodes[0], "MODEM");
  profile.modemTypes[0] = 1;
  profile.modemTypes[1] = 4;
  profile.modemTypes[2] = 256;
  profile.dialInterval = 120;
  profile.maxRedial = 3;
  gConfig.modems.push_back(profile);
}

struct Figures {
  double queue = 0, requeue = 0, hold = 0, remove = 0, tickWaiting = 0, tickHeld = 0;
  bool orderKept = true;
};

// The view: entries in the order the hooks put them on screen.
struct Screen {
  std::list<SessionEntry*> rows;
  std::unordered_map<SessionEntry*, std::list<SessionEntry*>::iterator> where;
  size_t redraws = 0;
};

Figures Run(int entries) {
  Configure();
  std::unordered_map<uint64_t, NodeRecord> nodelist;
  for (int n = 0; n < entries; ++n) {
    NodeRecord r{};
    r.address = NodeAddress(n);
    r.modemType = 4;
    orba::CopyText(r.phone, "49-30-" + std::to_string(n));
    orba::CopyText(r.sysopName, "Sysop " + std::to_string(n));
    nodelist[Key(r.address)] = r;
  }
  Screen screen;
  int64_t now = 1'800'000'000;
  SessionListHooks hooks;
  hooks.lookUpNodes = [&](NodelistRequest* r) {
    auto it = nodelist.find(Key(r->key.address));
    if (it == nodelist.end()) return;
    r->results = new NodeRecord[1]{it->second};
    r->count = 1;
  };
  hooks.startSession = [](SessionEntry* e) { e->sessionWindow = reinterpret_cast<HWND>(intptr_t{1}); };
  hooks.entryInserted = [&](SessionEntry* e) {
    screen.rows.push_front(e);
    screen.where[e] = screen.rows.begin();
  };
  hooks.entryChanged = [&](SessionEntry*) { ++screen.redraws; };
  hooks.entryRemoved = [&](SessionEntry* e) {
    screen.rows.erase(screen.where.at(e));
    screen.where.erase(e);
  };
  hooks.now = [&] { return now; };
  SessionList list(reinterpret_cast<HWND>(intptr_t{7}), hooks);
  Figures f;

  auto start = Clock::now();
  std::vector<SessionEntry*> created;
  created.reserve(static_cast<size_t>(entries));
  for (int n = 0; n < entries; ++n) created.push_back(list.QueueNode({NodeAddress(n), 'W'}));
  f.queue = MsSince(start);

  // Newest on top, on screen and in the list.
  auto row = screen.rows.begin();
  auto listed = list.Entries().begin();
  for (auto it = created.rbegin(); it != created.rend(); ++it, ++row, ++listed) {
    if (row == screen.rows.end() || *row != *it || listed->get() != *it) {
      f.orderKept = false;
      break;
    }
  }

  start = Clock::now();
  for (int n = 0; n < entries; ++n) {
    if (list.QueueNode({NodeAddress(n), 'W'}) != created[static_cast<size_t>(n)]) f.orderKept = false;
  }
  f.requeue = MsSince(start);

  // The median of 21 ticks, one every two seconds.
  auto medianTick = [&] {
    std::vector<double> ticks;
    for (int i = 0; i < 21; ++i) {
      now += 2;
      auto tickStart = Clock::now();
      list.Tick();
      ticks.push_back(MsSince(tickStart));
    }
    std::sort(ticks.begin(), ticks.end());
    return ticks[ticks.size() / 2];
  };
  // The first tick starts two sessions; the ones after it find both ports
  // in use.
  list.Tick();
  f.tickWaiting = medianTick();

  std::vector<SessionEntry*> selection;
  for (const auto& e : list.Entries()) selection.push_back(e.get());
  start = Clock::now();
  list.ApplyCommand(CMD_ENTRY_HOLD, selection);
  f.hold = MsSince(start);

  f.tickHeld = medianTick();

  start = Clock::now();
  list.ApplyCommand(CMD_ENTRY_DELETE, selection);
  f.remove = MsSince(start);
  // The two active entries stay, on screen as in the list.
  if (list.Entries().size() != 2 || screen.rows.size() != 2) f.orderKept = false;
  for (const auto& e : list.Entries()) e->status = 'W';
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (entries < 3 || entries > 64000 || runs < 1) {
    std::fprintf(stderr, "usage: sessionlist_bench [ENTRIES] [RUNS]\n");
    return 2;
  }
  orba::SetLogSink([](const char*) {});
  Figures best;
  bool first = true, orderKept = true;
  for (int r = 0; r < runs; ++r) {
    Figures f = Run(entries);
    orderKept = orderKept && f.orderKept;
    if (first || f.queue + f.hold + f.remove < best.queue + best.hold + best.remove) best = f;
    first = false;
  }
  double total = best.queue + best.hold + best.remove;
  std::printf("== Session list: %d entries, best of %d runs\n", entries, runs);
  std::printf("queue %d new nodes          %9.2f ms\n", entries, best.queue);
  std::printf("queue each node again       %9.2f ms (its entry is found)\n", best.requeue);
  std::printf("Hold all (one selection)    %9.2f ms\n", best.hold);
  std::printf("Delete all (one selection)  %9.2f ms\n", best.remove);
  std::printf("queue + Hold + Delete       %9.2f ms  goal under 50 ms: %s (%.2fx the goal)\n", total,
              total < 50 ? "met" : "NOT met", total / 50);
  std::printf("scheduler tick, entries wait %8.3f ms  goal under 1 ms: %s\n", best.tickWaiting,
              best.tickWaiting < 1 ? "met" : "NOT met");
  std::printf("scheduler tick, entries held %8.3f ms  goal under 1 ms: %s\n", best.tickHeld,
              best.tickHeld < 1 ? "met" : "NOT met");
  std::printf("order on screen and in the list: newest on top: %s\n", orderKept ? "yes" : "NO");
  return orderKept ? 0 : 1;
}
