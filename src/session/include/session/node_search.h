// The Select Node dialog's searches: each runs the nodelist look-up on a
// worker thread and posts UM_LOOKUP_DONE to the dialog (first parameter:
// the search's number) when it is done.
//
// Pressing OK again while a search runs starts a new search; only the
// newest one is shown, older results are freed when they arrive.  Ending
// the dialog stops waiting for every search: a worker still running posts
// nothing and its results are freed.  Start and Finish on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodelist/nodelist_lookup.h"
#include "platform/worker.h"

class NodeSearch {
 public:
  using LookUp = std::function<void(NodelistRequest*)>;
  NodeSearch(HWND dialog, LookUp lookUp);
  ~NodeSearch();
  NodeSearch(const NodeSearch&) = delete;
  NodeSearch& operator=(const NodeSearch&) = delete;

  // Starts a search for the typed text; returns its number.
  uint32_t Start(const std::string& text);
  // UM_LOOKUP_DONE: the nodes found by the newest search, in the look-up's
  // order; nothing for the report of an older search.
  std::optional<std::vector<NodeRecord>> Finish(uint32_t searchNumber);

 private:
  struct Search;
  HWND dialog_;
  LookUp lookUp_;
  uint32_t newest_ = 0;
  std::shared_ptr<Search> current_;
  std::vector<std::unique_ptr<orba::Worker>> workers_;
};
