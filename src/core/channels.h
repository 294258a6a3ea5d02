// Reading one of the document's 8-bit channels through the host's channel ports, for every
// layer that needs the document's pixels (the background image, the pixel exchange).
#pragma once

#include <cstdint>

#include "hostapi/hostapi.h"

// Reads the channel over rect into buffer, whose rows are the rectangle's width apart. A
// missing channel or port, or one that can't be read, reads nothing; a port error leaves
// -30900. True when the buffer now holds the channel's pixels.
bool ReadChannelPixels(const hostapi::ReadChannelDesc* channel, uint8_t* buffer,
                       const hostapi::VRect& rect);

// A port call's error becomes -30900 in the result; true when there was one.
bool ChannelPortFailed(hostapi::SPErr err);
