/*
 * Turns a request's key into matching node records in two passes: an index walk yields data
 * offsets, then the records at those offsets are read from the data file. The kind of key picks
 * the index, while both kinds share the one data file. StartLookUp wraps LookUpNodes, which takes
 * its settings from gConfig and hands over to LookUpNodesIn, where the work is done. The request
 * carries both the input and the output, so one request serves one look-up at a time.
 */
#include "nodelist/nodelist_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "fido/address.h"
#include "nodelist/directory_lock.h"
#include "nodelist/v7_format.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/messaging.h"
#include "platform/worker.h"

namespace {

// Opens a nodelist file for reading; *error gets the errno value.
int OpenNodelistFile(const std::string& name, int* error) {
  // errno is saved at once, because releasing the directory lock may change it before the caller
  // reports the failure.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  *error = fd < 0 ? errno : 0;
  return fd;
}

// Logs at most one line per walk; a bad status takes precedence over the count of skipped blocks.
void ReportDamage(const std::string& name, v7::WalkStatus status, const v7::WalkStats& stats) {
  if (status == v7::WalkStatus::kNoControlBlock)
    WriteLog("Nodelist %s has no control block", name.c_str());
  else if (status == v7::WalkStatus::kUnusableBlockSize)
    WriteLog("Nodelist %s has a block size other than %zu", name.c_str(), v7::kBlockSize);
  else if (stats.damagedBlocks > 0)
    WriteLog("Nodelist %s is damaged: %u blocks skipped", name.c_str(), stats.damagedBlocks);
}

}  // namespace

// An empty text starts with its terminating zero and so takes the address branch. keyKind must be
// set along with the key, as it alone tells which union member is valid.
void SetKeyFromText(NodelistRequest* request, const char* text, FidoAddress own) {
  const char first = text[0];
  if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
    request->keyKind = KeyKind::kName;
    orba::CopyText(request->key.name, text);
  } else {
    request->keyKind = KeyKind::kAddress;
    request->key.address = ParseAddress(text, own);
  }
}

void LookUpNodesIn(const char* directory, bool keepPoints, NodelistRequest* request, LookUpStats* stats) {
  LookUpStats localStats;
  if (!stats) stats = &localStats;
  // An earlier result is overwritten here, not released, so a reused request needs its delete[]
  // first.
  request->results = nullptr;
  request->count = 0;

  const bool byName = request->keyKind == KeyKind::kName;
  const v7::SearchKey key = byName ? v7::NameKey(std::string(orba::FieldText(request->key.name)).c_str())
                                   : v7::AddressKey(request->key.address);
  const std::string indexName = std::string(directory) + (byName ? v7::kSysopIndexName : v7::kAddressIndexName);
  const std::string dataName = std::string(directory) + v7::kDataName;

  // Both files are opened before the walk, under the directory lock, so
  // index and data come from the same compile even when orba-nlc replaces
  // them meanwhile.  The boxes wait until the lock is given back.
  int indexFd = -1, dataFd = -1, indexError = 0, dataError = 0;
  {
    v7::DirectoryLock lock(directory, false);
    indexFd = OpenNodelistFile(indexName, &indexError);
    // If the index fails to open, dataFd stays -1 and only the index is reported.
    if (indexFd >= 0) dataFd = OpenNodelistFile(dataName, &dataError);
  }
  if (indexFd < 0) {
    ErrorBox(indexError, "Cannot open nodelist %s", indexName.c_str());
    return;
  }
  if (dataFd < 0) {
    ErrorBox(dataError, "Cannot open nodelist %s", dataName.c_str());
    close(indexFd);
    return;
  }

  std::vector<int32_t> offsets;
  offsets.reserve(50);
  // A bad status does not end the look-up; whatever offsets were collected are still read.
  v7::WalkStatus status = v7::WalkIndex(indexFd, key, &offsets, &stats->index);
  close(indexFd);
  ReportDamage(indexName, status, stats->index);

  std::vector<NodeRecord> found;
  v7::ReadRecords(dataFd, offsets, keepPoints, &found, &stats->records);
  close(dataFd);
  if (stats->records.unreadable > 0)
    WriteLog("Nodelist %s is damaged: %u records unreadable", dataName.c_str(), stats->records.unreadable);

  if (found.empty()) return;
  request->results = new NodeRecord[found.size()];
  std::copy(found.begin(), found.end(), request->results);
  // The cast cannot truncate: the walk collects at most kMaxMatches (65535) offsets, and each
  // gives at most one record.
  request->count = static_cast<uint16_t>(found.size());
}

void LookUpNodes(NodelistRequest* request) {
  const std::string directory = FolderPath(orba::FieldText(gConfig.paths.nodelistPath));
  LookUpNodesIn(directory.c_str(), gConfig.mail.dialPoints == 1, request, nullptr);
}

void StartLookUp(orba::Worker& worker, NodelistRequest* request) {
  worker.Start([request](std::stop_token stop) {
    LookUpNodes(request);
    // The stop request is checked only after the look-up has filled the request.
    if (request->replyWindow && !stop.stop_requested())
      WinPostMsg(request->replyWindow, UM_LOOKUP_DONE, MPFROMLONG(0), MPFROMLONG(0));
  });
}
