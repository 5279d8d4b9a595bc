// The port layer: the one way the rest of the program touches a line.
// A PortId names a line by its kind and its index in that kind's table, so
// COM port 0 and ISDN port 0 are two lines.
//
// The COM port table is gConfig.comPorts.  OpenPorts opens every entry's
// `device` ("COM1".."COM20" = /dev/ttyS0..19, a device path such as
// /dev/ttyUSB0, or "TCP", the built-in virtual modem), applies its settings
// and sets `state` (PORT_FREE, or PORT_UNAVAILABLE with an error box when
// the device cannot be opened); ClosePorts closes what is open.  An open
// entry's `handle` is its line's number in the layer's table (index + 1;
// 0 = no line).
//
// The ISDN port table is gConfig.isdnPorts.  OpenPorts registers every entry
// with the CAPI module (ports/capi.h), its application id into `applId`
// ("Port %s - registered CAPI %04X:%s; %s"), or marks it PORT_UNAVAILABLE
// with the error box "Cannot open ISDN port (%s)"; ClosePorts releases what
// this run registered.  The registered ISDN ports carry the one ISDN
// connection: writes go into its send window (3 x the block length) and
// wait for room, reads take what it received, the carrier is its B3
// connection (isdn_line.h); the hang-up clears the call, the init string is
// the listen request.
//
// Threads: OpenPorts and ClosePorts run on the main thread.  Everything
// else may be called from any thread; a reader and a writer may share a
// port.  A call that runs while the ports are closed (a worker at exit)
// finishes on its line, which is closed after it.  Blocking calls end
// within about 100 ms of a stop of the calling worker; the hang-up's DTR
// pause is always whole.
//
// In debug mode every write and read is traced to "ORBA_IO.LOG" (io_trace.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/records.h"
#include "fido/port_id.h"
#include "platform/clock.h"
#include "ports/line.h"

inline constexpr int PORT_CARRIER = 0x80;  // PortCarrier's "carrier present"
inline constexpr int kHangUpDtrLowMs = 500;
inline constexpr int kCommandPauseMs = 500;  // one "~" of a modem command

// `clock` is the time of the lines it opens (the virtual modem's dial wait
// and escape guard time).
int OpenPorts(orba::Clock& clock = orba::SystemClock());
int ClosePorts();

// 0 or an errno value; a failure shows the error box "WriteToPort" /
// "ReadFromPort" (not when the calling worker was asked to stop).  Reads do
// not wait.
int WriteToPort(PortId port, const void* buffer, uint32_t count, uint32_t* written);
int ReadFromPort(PortId port, void* buffer, uint32_t count, uint32_t* read);
uint16_t PortRxCount(PortId port);
// PORT_CARRIER while the carrier is present, else 0.
int PortCarrier(PortId port);
int PortFlushOutput(PortId port);
int PortFlushInput(PortId port);
// COM: CR, DTR down for 500 ms, DTR up, input discarded; the return code
// of raising DTR.  ISDN: CapiDisconnect's result.  The port's state is left
// as it is.
uint16_t PortHangUp(PortId port);
// COM: discards output and sends the modem profile's "Initialize" string
// chunk by chunk ("~" = a pause of 500 ms on `clock`, "|" = CR); always 1.
// ISDN: the listen request; the queue's return code.
uint16_t PortSendInit(PortId port, orba::Clock& clock);

// The settings record of an open COM line, by its `handle`.
[[nodiscard]] int QueryPortSettings(uint32_t handle, PortSettings* settings);
// Puts `settings` in force.  Bits 3 and 4 of fbTimeout are first replaced,
// in the caller's record, by the line's own (hardware buffering is never
// the user's choice).  The return code of the last request.
[[nodiscard]] int ApplyPortSettings(uint32_t handle, PortSettings* settings);

// Splits a modem command at "~" and turns "|" into CR.  From `*position`
// on, copies into `chunk` (at most chunkSize - 1 characters, then the
// terminator) up to the next "~" or the end; an empty chunk stands for a
// "~" and steps over it.  0 when a chunk was produced, 1 when the text is
// used up.
[[nodiscard]] int NextCommandChunk(const char* text, char* chunk, size_t chunkSize, uint16_t* position);

// The line of an open port as the protocol engines see it (null when the
// port is not open or registered).  Its calls are the port operations above, so they
// are traced and report their errors like them.  The object lives as long
// as the program: after ClosePorts its calls fail with ENODEV, report no
// carrier and wait out their time.
orba::Line* PortLine(PortId port);
