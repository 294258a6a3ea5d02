// The channel ports suite over the document's channels: 8-bit reads of level 0, nearest-pixel
// scaled reads, and writes of base pixels. Rectangles are clipped to the channel and the
// rectangle passed in is narrowed to what was really read or written.
#pragma once

#include "hostapi/hostapi.h"

namespace qbhost {

constexpr hostapi::SPErr kPortError = -1;  // what a failing port call returns (a host error)

hostapi::PSChannelPortsSuite1* ChannelPortsSuite();

struct PortCounters {
    long calls = 0;
    long reads = 0;
    long writes = 0;
    long scaledReads = 0;  // of them, the scaled ones (the preview's)
    bool failAll = false;  // every call returns kPortError
    long failAt = 0;       // the failAt-th call (from 1) returns kPortError; 0 none
};
PortCounters& Ports();
void ResetPorts();

}  // namespace qbhost
