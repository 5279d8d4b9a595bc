// Between the CAPI interface (capi.cpp) and the call's messages
// (capi_connection.cpp): what the signal handler hands on, and the data
// request the sender thread builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The part of a registration buffer where the module keeps received blocks.
struct CapiBlockArea {
  const uint8_t* buffer;
  size_t size;
  uint16_t maxBlockLen;
};

using CapiResponder = std::function<void(uint8_t* response)>;

// Acts on one message of the module as the call's state requires and hands
// the answer of an indication to `respond`.  `forCall`: the message came
// through the registration the call uses; messages of another registration
// are answered but change nothing.  Messages too short for what is read of
// them, and data blocks outside `area`, are not taken.
void HandleCapiMessage(uint16_t applId, bool forCall, const uint8_t* message, uint16_t length,
                       const CapiBlockArea& area, const CapiResponder& respond);

// A DATA_B3_REQ for the current B3 connection, pointing at `block`.
uint8_t* BuildDataB3Req(uint16_t applId, uint16_t length, void* block, uint8_t blockNumber);
