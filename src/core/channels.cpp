/*
 * Reads a rectangle of a channel at level 0 through the session's port suite; port errors also set
 * the result, while a missing or unreadable channel just returns false.
 */
#include "core/channels.h"

#include "core/session.h"

using namespace hostapi;

bool ChannelPortFailed(SPErr err) {
    if (err == 0) return false;
    SetResult(errPlugInHostInsufficient);
    return true;
}

bool ReadChannelPixels(const ReadChannelDesc* channel, uint8_t* buffer, const VRect& rect) {
    PSChannelPortsSuite1* ports = gSession ? gSession->channelPorts : nullptr;
    if (!channel || !channel->port || !ports) return false;
    Boolean canRead = 0;
    if (ChannelPortFailed(ports->CanRead(channel->port, &canRead)) || !canRead) return false;
    VRect area = rect;
    // Strides are in bits: 100 pixels at depth 8 make rows of 800.
    PixelMemoryDesc memory{buffer, (rect.right - rect.left) * channel->depth, 8, 0, channel->depth};
    return !ChannelPortFailed(ports->ReadPixelsFromLevel(channel->port, 0, &area, &memory));
}
