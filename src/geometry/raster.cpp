/*
 * Keeps each raster row as one block that is copied whole for every appended span, so appending
 * costs more as a row fills, while release needs one disposal per row.
 */
#include "geometry/raster.h"

#include <cstring>

#include "core/session.h"

ComponentRaster* NewRaster(int32_t left, int32_t top, uint16_t width, uint16_t height) {
    ComponentRaster* r = AllocateArray<ComponentRaster>(1);
    if (!r) return nullptr;
    *r = ComponentRaster{left, top, width, height, nullptr};
    if (height) {
        r->rows = AllocateArray<Span*>(height);
        if (!r->rows) {
            Dispose(r);
            return nullptr;
        }
        // Entries must start null, since AppendSpan walks whatever the entry points at and
        // ReleaseRaster disposes it.
        memset(r->rows, 0, sizeof(Span*) * height);
    }
    return r;
}

Span* AppendSpan(Span** row, uint16_t start, uint16_t end) {
    size_t count = 0, pixels = 0;
    for (Span* s = *row; s; s = NextSpan(s)) {
        ++count;
        pixels += size_t(SpanLength(s));
    }
    const size_t length = size_t(end - start);
    Span* block = static_cast<Span*>(AllocateBlock(RowBlockSize(count + 1, pixels + length)));
    if (!block) return nullptr;
    uint8_t* data = reinterpret_cast<uint8_t*>(block + count + 1);
    size_t k = 0;
    for (Span* s = *row; s; s = NextSpan(s), ++k) {
        const size_t bytes = size_t(SpanLength(s)) * kSpanPixelSize;
        // Offsets count from each span's own header, so one more header shifts them all and they
        // can't be copied. Appending 2 pixels to a row of one 3-pixel span gives 76 bytes, with
        // links 16 and 44. Rewriting also drops the old last-span mark.
        block[k] = Span{s->end, s->start, uint32_t(data - reinterpret_cast<uint8_t*>(block + k))};
        memcpy(data, SpanWords(s), bytes);
        data += bytes;
    }
    block[k] = Span{end, start, uint32_t(data - reinterpret_cast<uint8_t*>(block + k)) | kLastSpan};
    memset(data, 0, length * kSpanPixelSize);
    // Disposed only now, because both loops read the old block.
    Dispose(*row);
    *row = block;
    return block + k;
}

void ReleaseRaster(ComponentRaster*& raster) {
    if (!raster) return;
    if (raster->rows)
        for (uint16_t y = 0; y < raster->height; ++y) Dispose(raster->rows[y]);
    Dispose(raster->rows);
    Dispose(raster);
}

void ReleaseSessionRasters() {
    ReleaseRaster(gSession->mainRaster);
    ReleaseRaster(gSession->innerRaster);
    ReleaseRaster(gSession->outerRaster);
}
