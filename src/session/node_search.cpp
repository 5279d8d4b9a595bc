#include "session/node_search.h"

#include "nodelist/nodelist_lookup.h"
#include "platform/messaging.h"
#include "platform/worker.h"
#include "session/mailer_commands.h"

struct NodeSearch::Search {
  NodelistRequest request{};
  ~Search() { delete[] request.results; }
};

NodeSearch::NodeSearch(HWND dialog, LookUp lookUp) : dialog_(dialog), lookUp_(std::move(lookUp)) {}

NodeSearch::~NodeSearch() {
  // All are asked first, so that they end together.
  for (auto& worker : workers_) worker->RequestStop();
  workers_.clear();  // waits for each
}

uint32_t NodeSearch::Start(const std::string& text) {
  auto search = std::make_shared<Search>();
  MakeSearchKey(text, &search->request);
  search->request.replyWindow = dialog_;
  uint32_t number = ++newest_;
  current_ = search;
  workers_.push_back(std::make_unique<orba::Worker>());
  workers_.back()->Start([search, number, dialog = dialog_, lookUp = lookUp_](std::stop_token stop) {
    // The look-up is called directly; the report carries the search number
    // so that an older search's report can be told apart.
    NodelistRequest request = search->request;
    request.replyWindow = nullptr;
    lookUp(&request);
    search->request.results = request.results;
    search->request.count = request.count;
    if (!stop.stop_requested()) WinPostMsgRetry(dialog, UM_LOOKUP_DONE, MPFROMLONG(number), nullptr);
  });
  return number;
}

std::optional<std::vector<NodeRecord>> NodeSearch::Finish(uint32_t searchNumber) {
  if (searchNumber != newest_ || !current_) return std::nullopt;
  std::shared_ptr<Search> search = std::move(current_);
  const NodelistRequest& r = search->request;
  std::vector<NodeRecord> nodes;
  if (r.results != nullptr) nodes.assign(r.results, r.results + r.count);
  return nodes;
}
