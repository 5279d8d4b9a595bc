// Searches of the Select Node dialog on worker threads: the newest search
// wins, a late report is ignored and its results freed.
#include "session/node_search.h"

#include <condition_variable>
#include <mutex>

#include "config/config_store.h"
#include "nodelist/nodelist_lookup.h"
#include "platform/messaging.h"

#include <gtest/gtest.h>

namespace {

// Collects posts from any thread.
class PostBox : public orba::MessageBackend {
 public:
  PostBox() { orba::SetMessageBackend(this); }
  ~PostBox() override { orba::SetMessageBackend(nullptr); }
  BOOL Post(HWND, ULONG msg, MPARAM mp1, MPARAM) override {
    std::lock_guard lock(mutex_);
    if (msg == UM_LOOKUP_DONE) numbers_.push_back(static_cast<uint32_t>(LONGFROMMP(mp1)));
    changed_.notify_all();
    return 1;
  }
  MRESULT Send(HWND, ULONG, MPARAM, MPARAM) override { return nullptr; }
  std::vector<uint32_t> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return numbers_.size() >= count; });
    return numbers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> numbers_;
};

// A nodelist that answers every name with one node per letter of the name,
// and holds a search for "Slow" until it is released.
struct SlowNodelist {
  void operator()(NodelistRequest* r) {
    std::string name = r->keyKind == KeyKind::kName ? r->key.name : "";
    if (name == "Slow") {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    r->count = static_cast<uint16_t>(name.size());
    r->results = new NodeRecord[name.size()]{};
    for (size_t i = 0; i < name.size(); ++i) r->results[i].address = {2, 240, static_cast<int16_t>(i + 1), 0};
  }
  void Release() {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
};

TEST(NodeSearchTest, TheNewestSearchWinsAndLateReportsAreIgnored) {
  gConfig.Clear();
  PostBox box;
  SlowNodelist nodelist;
  NodeSearch search(reinterpret_cast<HWND>(5), [&](NodelistRequest* r) { nodelist(r); });
  uint32_t slow = search.Start("Slow");
  uint32_t quick = search.Start("Miller");
  EXPECT_EQ(box.WaitFor(1), std::vector<uint32_t>{quick});
  auto nodes = search.Finish(quick);
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(nodes->size(), 6u);
  EXPECT_EQ((*nodes)[5].address.node, 6);

  nodelist.Release();
  EXPECT_EQ(box.WaitFor(2), (std::vector<uint32_t>{quick, slow}));
  EXPECT_FALSE(search.Finish(slow).has_value()) << "an older search is not shown";
  EXPECT_FALSE(search.Finish(quick).has_value()) << "a report is taken once";
}

TEST(NodeSearchTest, EndingTheDialogDuringASearchPostsNothing) {
  gConfig.Clear();
  PostBox box;
  SlowNodelist nodelist;
  std::thread releaser;
  {
    NodeSearch search(reinterpret_cast<HWND>(5), [&](NodelistRequest* r) { nodelist(r); });
    search.Start("Slow");
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      nodelist.Release();
    });
  }  // the dialog ends while the look-up runs; its results are freed (ASan)
  releaser.join();
  EXPECT_TRUE(box.WaitFor(0).empty());
}

}  // namespace
