// The nodelist look-up: every node whose address or sysop name begins with
// the request's key, from the Version 7 files in gConfig.paths.nodelistPath.
// Qt-free.
//
// Ownership: the caller owns the request; the look-up allocates `results`
// with new[] (nullptr when nothing is found) and the caller releases it with
// delete[].  Nothing is kept between look-ups: the files are opened, read
// and closed by each call.  The index and data files are opened together
// under the directory's shared lock (directory_lock.h), so a compile by
// orba-nlc that replaces them is either wholly before or wholly after.
//
// Threads: LookUpNodes may run on any thread; it reads gConfig (paths.
// nodelistPath, mail.dialPoints), which does not change while workers run.
// StartLookUp runs it on a worker; the requester must not touch `results`
// and `count` until UM_LOOKUP_DONE arrives (or the worker has been joined).
#pragma once

#include "fido/node_record.h"
#include "nodelist/v7_index.h"
#include "nodelist/v7_record.h"
#include "platform/pm_types.h"
#include "platform/worker.h"

// Posted to NodelistRequest::replyWindow when a look-up on a worker is done.
inline constexpr ULONG UM_LOOKUP_DONE = WM_USER + 25;

enum class KeyKind : uint8_t {
  kName,
  kAddress,
};

struct NodelistRequest {
  HWND replyWindow;  // told with UM_LOOKUP_DONE when done; 0 for a direct call
  KeyKind keyKind;
  union {
    char name[100];       // the typed text, terminated
    FidoAddress address;  // a component below 0 means "any"
  } key;
  NodeRecord* results;  // out: allocated by the look-up (new[]), released by the caller (delete[])
  uint16_t count;       // out
};

struct LookUpStats {
  v7::WalkStats index;
  v7::RecordStats records;
};

// Sets the key from a typed text as the Select Node dialog reads it: a name
// when it begins with a letter (A to Z, a to z), else an address parsed with
// `own` giving what the text leaves out.
void SetKeyFromText(NodelistRequest* request, const char* text, FidoAddress own);

// Looks the key up, fills `results` and `count`.  A missing index or data
// file is reported with ErrorBox ("Cannot open nodelist %s") and gives
// count 0.  Points are kept only when gConfig.mail.dialPoints is 1.
void LookUpNodes(NodelistRequest* request);

// The same with the directory (ending in '/') and the point rule given, for
// the tools and the benchmark; `stats` (may be null) counts what was read.
void LookUpNodesIn(const char* directory, bool keepPoints, NodelistRequest* request, LookUpStats* stats);

// Runs LookUpNodes on `worker` (which the requester owns, so that ending
// the requester stops and joins the look-up) and, when it is done, posts
// UM_LOOKUP_DONE (both parameters 0) to request->replyWindow.  A worker
// asked to stop before it is done posts nothing; the results then stay in
// the request for its owner to release.
void StartLookUp(orba::Worker& worker, NodelistRequest* request);
