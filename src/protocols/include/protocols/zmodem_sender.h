// The Zmodem sender: offers every file of the area's file list to the remote
// receiver, streams the data with an adaptive block size, follows the
// receiver's position requests, marks each file sent with its CPS, and ends
// the batch with ZFIN and "OO".
//
// Runs on one worker thread and uses the area's fileList, file, lastFile,
// input ring (its 8192-byte buffer must be allocated) and blockMode.  Ends
// with sink.Done: 100 after the ZFIN exchange, 101 when the batch broke off,
// 102 when it broke off because the line dropped; or returns without it when
// the worker is asked to stop (a file in transfer then stays open in
// area.file and keeps sent = 0).
#pragma once

#include "protocols/zmodem_transfer.h"

namespace orba {

BatchEnd RunZmodemSender(Line& line, TransferArea& area, Clock& clock, TransferSink& sink);

}  // namespace orba
