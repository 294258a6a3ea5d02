#include "geometry/raster.h"

#include <cstring>

#include "core/session.h"

RecordPool gMainSpanPool = MakePool(sizeof(Span), 128);
RecordPool gInnerSpanPool = MakePool(sizeof(Span), 128);
RecordPool gOuterSpanPool = MakePool(sizeof(Span), 128);

ComponentRaster* NewRaster(int16_t left, int16_t top, uint16_t width, uint16_t height) {
    ComponentRaster* r = AllocateArray<ComponentRaster>(1);
    if (!r) return nullptr;
    *r = ComponentRaster{left, top, width, height, nullptr};
    if (height) {
        r->rows = AllocateArray<Span*>(height);
        if (!r->rows) {
            Dispose(r);
            return nullptr;
        }
        memset(r->rows, 0, sizeof(Span*) * height);
    }
    return r;
}

Span* NewSpan(RecordPool& pool, Span** head, Span** tail, int16_t start, int16_t end) {
    Span* s = TakeRecord<Span>(pool);
    if (!s) return nullptr;
    size_t length = size_t(end - start);
    s->buffer = AllocateArray<uint8_t>(length * (4 + kPixelRecordSize));
    if (!s->buffer) return nullptr;  // the record stays in the pool, unlinked
    memset(s->buffer, 0, length * (4 + kPixelRecordSize));
    s->records = s->buffer + 4 * length;
    s->start = start;
    s->end = end;
    s->next = nullptr;
    if (*tail)
        (*tail)->next = s;
    else
        *head = s;
    *tail = s;
    return s;
}

void ReleaseRaster(ComponentRaster*& raster) {
    if (!raster) return;
    if (raster->rows)
        for (uint16_t y = 0; y < raster->height; ++y)
            for (Span* s = raster->rows[y]; s; s = s->next) Dispose(s->buffer);
    Dispose(raster->rows);
    Dispose(raster);
}

void ReleaseSessionRasters() {
    ReleaseRaster(gSession->mainRaster);
    ReleaseRaster(gSession->innerRaster);
    ReleaseRaster(gSession->outerRaster);
    EmptyPool(gMainSpanPool);
    EmptyPool(gInnerSpanPool);
    EmptyPool(gOuterSpanPool);
}
