#include "host/channel_ports.h"

#include <algorithm>
#include <cstring>

#include "host/document.h"
#include "host/no_throw.h"

using namespace hostapi;

namespace qbhost {

namespace {
// Holds both the counts and the fault switches, so ResetPorts clears the two together.
PortCounters gPorts;

// Counts the call before judging it, so the first call is number 1 and a failAt of 0 matches none.
// The callbacks test Enter first in their conditions, so a call with bad arguments is counted too
// and the numbering doesn't depend on them.
bool Enter() {
    ++gPorts.calls;
    return !gPorts.failAll && gPorts.calls != gPorts.failAt;
}

// 8-bit pixel memory in whole bytes; anything else is refused rather than guessed at.
bool UsableMemory(const PixelMemoryDesc* m) {
    // A colBits above 8 means interleaved pixels: 24 is a step of three bytes, of which one is
    // read or written. The divisions by 8 in PixelAt are exact because of these checks.
    return m && m->data && m->depth == 8 && m->colBits >= 8 && m->colBits % 8 == 0 &&
           m->rowBits % 8 == 0 && m->bitOffset % 8 == 0 && m->bitOffset >= 0;
}

bool Clip(const Channel& c, VRect* r) {
    r->top = std::max(r->top, 0);
    r->left = std::max(r->left, 0);
    r->bottom = std::min(r->bottom, c.height);
    r->right = std::min(r->right, c.width);
    return r->top < r->bottom && r->left < r->right;
}

// Row and column count from the start of the memory, not of the channel. With rowBits 512 and
// colBits 8, row 2, column 3 is byte 2 * 64 + 3 = 131. The factors are widened before they are
// multiplied, so a large image doesn't overflow 32 bits on a 64-bit system.
uint8_t* PixelAt(const PixelMemoryDesc* m, int32_t row, int32_t col) {
    return static_cast<uint8_t*>(m->data) + m->bitOffset / 8 + ptrdiff_t(row) * (m->rowBits / 8) +
           ptrdiff_t(col) * (m->colBits / 8);
}

// One row of n pixels between memory with the given pixel steps in bytes; packed rows in one
// block copy, since these copies are a large part of a whole run.
void CopyRow(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep, int32_t n) {
    if (toStep == 1 && fromStep == 1) {
        memcpy(to, from, size_t(n));
        return;
    }
    for (int32_t x = 0; x < n; ++x) to[x * toStep] = from[x * fromStep];
}

SPErr CountLevels(ChannelReadPort port, int32_t* count) {
    if (!Enter() || !count || !Document::ChannelOfPort(port)) return kPortError;
    *count = 1;
    return 0;
}

SPErr GetDepth(ChannelReadPort port, int32_t level, int32_t* depth) {
    if (!Enter() || !depth || level != 0 || !Document::ChannelOfPort(port)) return kPortError;
    *depth = 8;
    return 0;
}

SPErr GetDataBounds(ChannelReadPort port, int32_t level, VRect* bounds) {
    Channel* c = Document::ChannelOfPort(port);
    // The members of VRect run top, left, bottom, right, so the height comes before the width.
    if (!Enter() || !bounds || level != 0 || !c) return kPortError;
    *bounds = VRect{0, 0, c->height, c->width};
    return 0;
}

SPErr GetWriteLimit(ChannelWritePort port, int32_t level, VRect* bounds) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !bounds || level != 0 || !c || !c->canWrite) return kPortError;
    *bounds = VRect{0, 0, c->height, c->width};
    return 0;
}

// One tile, the whole channel.
SPErr GetTilingGrid(ChannelReadPort port, int32_t level, VPoint* origin, VPoint* size) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !origin || !size || level != 0 || !c) return kPortError;
    *origin = VPoint{0, 0};
    *size = VPoint{c->height, c->width};
    return 0;
}

// There is only level 0: nothing is made from another level, nothing depends on one.
SPErr GetSupportRect(ChannelReadPort port, int32_t level, const VRect*, int32_t* supportLevel, VRect* support) {
    if (!Enter() || !supportLevel || !support || level != 0 || !Document::ChannelOfPort(port)) return kPortError;
    *supportLevel = -1;
    *support = VRect{0, 0, 0, 0};
    return 0;
}

SPErr GetDependentRect(ChannelReadPort port, int32_t sourceLevel, const VRect* source, int32_t dependentLevel,
                       VRect* dependent) {
    if (!Enter() || !source || !dependent || sourceLevel != 0 || dependentLevel != 0 ||
        !Document::ChannelOfPort(port))
        return kPortError;
    *dependent = *source;
    // With a single level, the area that depends on a source rectangle is that same rectangle; it
    // is passed on unclipped.
    return 0;
}

SPErr CanRead(ChannelReadPort port, Boolean* can) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !can || !c) return kPortError;
    *can = c->canRead;
    return 0;
}

SPErr CanWrite(ChannelWritePort port, Boolean* can) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !can || !c) return kPortError;
    *can = c->canWrite;
    return 0;
}

// The pixels of the (narrowed) rectangle land at the start of the destination memory.
SPErr ReadLevel(ChannelReadPort port, int32_t level, VRect* rect, const PixelMemoryDesc* dst) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !c || !c->canRead || level != 0 || !rect || !UsableMemory(dst)) return kPortError;
    ++gPorts.reads;
    if (!Clip(*c, rect)) {
        *rect = VRect{0, 0, 0, 0};
        return 0;
    }
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        CopyRow(PixelAt(dst, y - rect->top, 0), dst->colBits / 8, c->Row(y) + rect->left, 1, rect->right - rect->left);
    return 0;
}

SPErr WriteBase(ChannelWritePort port, VRect* rect, const PixelMemoryDesc* src) {
    Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !c || !c->canWrite || !rect || !UsableMemory(src)) return kPortError;
    ++gPorts.writes;
    if (!Clip(*c, rect)) {
        *rect = VRect{0, 0, 0, 0};
        return 0;
    }
    // The merged image keeps these rows as they were; without memory for that, no write.
    if (!NoThrow(false, [&] { return c->WillChange(rect->top, rect->bottom), true; })) return kPortError;
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        CopyRow(c->OwnRow(y) + rect->left, 1, PixelAt(src, y - rect->top, 0), src->colBits / 8, rect->right - rect->left);
    return 0;
}

// Nearest-pixel sampling of the source rectangle onto the destination rectangle, whose
// coordinates address the destination memory. Source samples outside the channel read as 0.
SPErr ReadScaled(ChannelReadPort port, VRect* rect, const PSScaling* scaling, const PixelMemoryDesc* dst) {
    const Channel* c = Document::ChannelOfPort(port);
    if (!Enter() || !c || !c->canRead || !scaling || !UsableMemory(dst)) return kPortError;
    const VRect& s = scaling->sourceRect;
    const VRect& d = scaling->destinationRect;
    int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
    int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || d.top < 0 || d.left < 0) return kPortError;
    ++gPorts.reads;
    ++gPorts.scaledReads;
    for (int64_t y = 0; y < dh; ++y) {
        int64_t sy = s.top + (2 * y + 1) * sh / (2 * dh);
        for (int64_t x = 0; x < dw; ++x) {
            int64_t sx = s.left + (2 * x + 1) * sw / (2 * dw);
            bool inside = sx >= 0 && sy >= 0 && sx < c->width && sy < c->height;
            *PixelAt(dst, int32_t(d.top + y), int32_t(d.left + x)) = inside ? c->At(int32_t(sx), int32_t(sy)) : 0;
        }
    }
    if (rect) *rect = s;
    return 0;
}

// Every scaled read samples level 0.
SPErr FindSourceForScaledRead(ChannelReadPort port, const VRect* readRect, const PSScaling* scaling, int32_t depth,
                              int32_t* level, VRect* sourceRect, VRect* scalingBounds) {
    if (!Enter() || !readRect || !scaling || depth != 8 || !level || !sourceRect || !scalingBounds ||
        !Document::ChannelOfPort(port))
        return kPortError;
    *level = 0;
    *sourceRect = scaling->sourceRect;
    *scalingBounds = scaling->sourceRect;
    return 0;
}

// The module makes no ports of its own; a request for one is refused, not half served.
SPErr NewPort(PIChannelPort* port, const VRect*, int32_t, Boolean) {
    if (port) *port = nullptr;
    // Called for the count alone; the request fails either way, but later calls keep their number
    // for failAt.
    Enter();
    return kPortError;
}
SPErr DisposePort(PIChannelPort* port) {
    Enter();
    if (port) *port = nullptr;
    return kPortError;
}

// Filled by position: the order here must be that of the members of PSChannelPortsSuite1.
PSChannelPortsSuite1 gSuite{CountLevels,    GetDepth,   GetDataBounds,    GetWriteLimit,
                            GetTilingGrid,  GetSupportRect, GetDependentRect, CanRead,
                            CanWrite,       ReadLevel,  WriteBase,        ReadScaled,
                            FindSourceForScaledRead, NewPort, DisposePort};
}  // namespace

PSChannelPortsSuite1* ChannelPortsSuite() { return &gSuite; }
PortCounters& Ports() { return gPorts; }
// Clears failAll and failAt along with the counts, so a fault has to be set after this call.
void ResetPorts() { gPorts = PortCounters{}; }

}  // namespace qbhost
