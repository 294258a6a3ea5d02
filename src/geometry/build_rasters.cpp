#include "geometry/build_rasters.h"

#include <cstring>

#include "core/memory.h"
#include "core/session.h"
#include "geometry/coverage_sweep.h"
#include "geometry/offset.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/raster_seams.h"
#include "geometry/scan_edges.h"
#include "style/style.h"

RebuildSeams gRebuildSeams{};

namespace {

// The coverage of one pixel row, kept as the differences between neighbouring pixel columns
// (one byte a column, and one after the last), and the columns touched since the row was last
// turned into spans. A run of samples changes at most four differences however long it is, so
// adding is constant work; the coverage itself is summed up once per pixel row. The sums wrap
// like the byte counts they stand for, and every pixel's sum is at most 32.
class RowCoverage {
public:
    bool Allocate(int32_t width) {
        width_ = width;
        steps_ = AllocateArray<uint8_t>(size_t(width) + 1);
        if (!steps_) return false;
        memset(steps_, 0, size_t(width) + 1);
        lo_ = width;
        hi_ = 0;
        return true;
    }
    void Release() { Dispose(steps_); }

    // Sample columns [from, to) of one sample row: pixel `first` gets the samples from `from`
    // to its end, the pixels after it 8 each, pixel `last` the samples before `to`.
    void Add(int32_t from, int32_t to) {
        const int32_t first = from >> 3, last = (to - 1) >> 3;
        if (first < lo_) lo_ = first;
        if (last + 1 > hi_) hi_ = last + 1;
        if (first == last) {
            steps_[first] = uint8_t(steps_[first] + (to - from));
            steps_[last + 1] = uint8_t(steps_[last + 1] - (to - from));
            return;
        }
        const int32_t head = 8 - (from & 7), tail = to - (last << 3);
        steps_[first] = uint8_t(steps_[first] + head);
        steps_[first + 1] = uint8_t(steps_[first + 1] + 8 - head);
        steps_[last] = uint8_t(steps_[last] + tail - 8);
        steps_[last + 1] = uint8_t(steps_[last + 1] - tail);
    }

    // Turns the row into spans of its non-zero runs appended to *head; clears the row.
    bool Flush(RecordPool& pool, Span** head) {
        uint8_t* counts = steps_;
        Sum(counts, lo_, hi_);
        Span* tail = nullptr;
        for (Span* s = *head; s; s = s->next) tail = s;
        bool ok = true;
        int32_t c = lo_;
        while (c < hi_) {
            c = SkipZeros(counts, c, hi_);
            if (c == hi_) break;
            const int32_t start = c;
            const void* zero = memchr(counts + c, 0, size_t(hi_ - c));
            c = zero ? int32_t(static_cast<const uint8_t*>(zero) - counts) : hi_;
            Span* span = NewSpan(pool, head, &tail, int16_t(start), int16_t(c));
            if (!span) {
                ok = false;
                break;
            }
            uint8_t* coverage = span->records + kCoverageByte;
            for (int32_t k = start; k < c; ++k) coverage[size_t(k - start) * kPixelRecordSize] = counts[k];
        }
        if (lo_ < hi_) memset(counts + lo_, 0, size_t(hi_ - lo_) + 1);
        lo_ = width_;
        hi_ = 0;
        return ok;
    }

private:
    // Most of a row is gaps and interiors, where the differences are 0: there eight columns at
    // a time take the running sum as they are.
    static uint64_t Word(const uint8_t* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    }
    static void Sum(uint8_t* counts, int32_t lo, int32_t hi) {
        uint8_t sum = 0;
        int32_t c = lo;
        while (c < hi) {
            if (hi - c >= 8 && Word(counts + c) == 0) {
                if (sum) memset(counts + c, sum, 8);
                c += 8;
                continue;
            }
            counts[c] = sum = uint8_t(sum + counts[c]);
            ++c;
        }
    }
    // The first column from c on (before hi) with a non-zero count, else hi.
    static int32_t SkipZeros(const uint8_t* counts, int32_t c, int32_t hi) {
        while (hi - c >= 8 && Word(counts + c) == 0) c += 8;
        while (c < hi && !counts[c]) ++c;
        return c;
    }

    uint8_t* steps_ = nullptr;
    int32_t width_ = 0, lo_ = 0, hi_ = 0;
};

struct OuterCoverage {
    static constexpr bool kSamples = false;
    static constexpr bool kAngles = false;
    RowCoverage band;
    ComponentRaster* raster;
    void Band(int32_t, int32_t from, int32_t to) { band.Add(from, to); }
    void Face(int32_t, int32_t, int32_t) {}
    bool EndRow(int32_t row) {
        return (row & 3) != 3 || band.Flush(gOuterSpanPool, &raster->rows[row >> 2]);
    }
};

struct InnerCoverage {
    static constexpr bool kSamples = false;
    static constexpr bool kAngles = false;
    RowCoverage band, face;
    ComponentRaster* inner;
    ComponentRaster* main;
    void Band(int32_t, int32_t from, int32_t to) { band.Add(from, to); }
    void Face(int32_t, int32_t from, int32_t to) { face.Add(from, to); }
    bool EndRow(int32_t row) {
        if ((row & 3) != 3) return true;
        return band.Flush(gInnerSpanPool, &inner->rows[row >> 2]) &&
               face.Flush(gMainSpanPool, &main->rows[row >> 2]);
    }
};

struct FaceCoverage {
    RowCoverage face;
    ComponentRaster* raster;
    static void Add(void* self, int32_t, int32_t from, int32_t to) {
        static_cast<FaceCoverage*>(self)->face.Add(from, to);
    }
    static bool EndRow(void* self, int32_t row) {
        auto* me = static_cast<FaceCoverage*>(self);
        return (row & 3) != 3 || me->face.Flush(gMainSpanPool, &me->raster->rows[row >> 2]);
    }
};

// A raster's fields are 16 bits wide; a rectangle beyond them can't be held.
bool FitsRaster(const PixelRect& r) {
    return r.left >= INT16_MIN && r.left <= INT16_MAX && r.top >= INT16_MIN &&
           r.top <= INT16_MAX && r.width >= 0 && r.width <= UINT16_MAX && r.height >= 0 &&
           r.height <= UINT16_MAX;
}

ComponentRaster* NewRasterFor(const PixelRect& r) {
    if (!FitsRaster(r)) {
        SetResult(hostapi::memFullErr);
        return nullptr;
    }
    return NewRaster(int16_t(r.left), int16_t(r.top), uint16_t(r.width), uint16_t(r.height));
}

// Offsets a set with one bevel's settings, its inserted vertices from the given pool.
bool OffsetSet(OutlineContour* set, RecordPool& pool, const BevelRecord& bevel) {
    // Unlinking comes first: the pool that is emptied next may hold the old join vertices.
    ResetOffsets(set);
    gCurrentOutlineVertexPool = &pool;
    EmptyPool(pool);
    JoinCode join = JoinFromContourWord(bevel.contourWord);
    double d = bevel.size;
    double m = join == kJoinMiter ? d + bevel.miterLimit : 0.0;
    return OffsetOutlines(set, join, d, m);
}

StyleParameters* StyleOrFail() {
    StyleParameters* style = Style();
    if (!style) SetResult(hostapi::filterBadParameters);
    return style;
}

// Gives the main face collected in the inner raster's frame its own rectangle: the rows
// that have spans and the columns from the leftmost span start.
void CropMainFace(ComponentRaster* main) {
    int32_t first = -1, last = -1, minStart = INT32_MAX, maxEnd = 0;
    for (int32_t y = 0; y < main->height; ++y)
        for (Span* s = main->rows[y]; s; s = s->next) {
            if (first < 0) first = y;
            last = y;
            if (s->start < minStart) minStart = s->start;
            if (s->end > maxEnd) maxEnd = s->end;
        }
    if (first < 0) {
        Dispose(main->rows);
        main->width = main->height = 0;
        return;
    }
    int32_t height = last - first + 1;
    memmove(main->rows, main->rows + first, sizeof(Span*) * size_t(height));
    for (int32_t y = height; y < main->height; ++y) main->rows[y] = nullptr;
    for (int32_t y = 0; y < height; ++y)
        for (Span* s = main->rows[y]; s; s = s->next) {
            s->start = int16_t(s->start - minStart);
            s->end = int16_t(s->end - minStart);
        }
    main->top = int16_t(main->top + first);
    main->left = int16_t(main->left + minStart);
    main->height = uint16_t(height);
    main->width = uint16_t(maxEnd - minStart);
}

void MoveRaster(ComponentRaster* r, int32_t dx, int32_t dy) {
    if (!r) return;
    r->left = int16_t(r->left + dx);
    r->top = int16_t(r->top + dy);
}

void MoveAllRasters(int32_t dx, int32_t dy) {
    MoveRaster(gSession->mainRaster, dx, dy);
    MoveRaster(gSession->innerRaster, dx, dy);
    MoveRaster(gSession->outerRaster, dx, dy);
}

}  // namespace

bool BuildOuter() {
    Session* s = gSession;
    if (!s || !s->setA) return false;
    ReleaseRaster(s->outerRaster);
    EmptyPool(gOuterSpanPool);
    StyleParameters* style = StyleOrFail();
    if (!style) return false;
    const BevelRecord& bevel = style->bevels[kBevelOuter];
    if (bevel.size == 0) return true;
    if (!OffsetSet(s->setA, gOuterOutlineVertexPool, bevel)) return false;

    BevelEdge* edges = nullptr;
    PixelRect rect;
    bool ok = MakeBevelBox(s->setA, false, bevel.size, &edges, &rect);
    if (ok) ok = (s->outerRaster = NewRasterFor(rect)) != nullptr;
    if (ok) {
        OuterCoverage coverage;
        coverage.raster = s->outerRaster;
        ok = coverage.band.Allocate(rect.width) &&
             SweepBevel(edges, rect.height, rect.width, BevelSide::kOuter, coverage);
        coverage.band.Release();
    }
    EmptyPool(gScanEdgePool);
    return ok;
}

bool BuildInner() {
    Session* s = gSession;
    if (!s) return false;
    ReleaseRaster(s->mainRaster);
    ReleaseRaster(s->innerRaster);
    EmptyPool(gMainSpanPool);
    EmptyPool(gInnerSpanPool);
    if (!s->setB) return true;
    StyleParameters* style = StyleOrFail();
    if (!style) return false;
    const BevelRecord& bevel = style->bevels[kBevelInner];
    if (bevel.size == 0) return BuildMainFace();
    if (!OffsetSet(s->setB, gInnerOutlineVertexPool, bevel)) return false;

    BevelEdge* edges = nullptr;
    PixelRect rect;
    bool ok = MakeBevelBox(s->setB, true, bevel.size, &edges, &rect);
    if (ok) ok = (s->innerRaster = NewRasterFor(rect)) != nullptr;
    if (ok) ok = (s->mainRaster = NewRasterFor(rect)) != nullptr;
    if (ok) {
        InnerCoverage coverage;
        coverage.inner = s->innerRaster;
        coverage.main = s->mainRaster;
        ok = coverage.band.Allocate(rect.width) && coverage.face.Allocate(rect.width) &&
             SweepBevel(edges, rect.height, rect.width, BevelSide::kInner, coverage);
        coverage.band.Release();
        coverage.face.Release();
        if (ok) CropMainFace(s->mainRaster);
    }
    EmptyPool(gScanEdgePool);
    return ok;
}

bool BuildMainFace() {
    Session* s = gSession;
    if (!s) return false;
    ReleaseRaster(s->mainRaster);
    if (!s->setB) return true;
    EmptyPool(gFaceEdgePool);
    FaceEdge* edges = nullptr;
    PixelRect rect{};
    bool ok = MakeFaceEdges(s->setB, &edges, &rect);
    if (ok) ok = (s->mainRaster = NewRasterFor(rect)) != nullptr;
    if (ok) {
        ShiftEdges(edges, rect.left, rect.top);
        FaceCoverage coverage;
        coverage.raster = s->mainRaster;
        ok = coverage.face.Allocate(rect.width) &&
             SweepFaceRows(edges, rect.height, rect.width, FaceCoverage::Add,
                           FaceCoverage::EndRow, &coverage);
        coverage.face.Release();
    }
    EmptyPool(gFaceEdgePool);
    return ok;
}

void SetRenderRectFromRasters() {
    Session* s = gSession;
    const ComponentRaster* r =
        s->outerRaster ? s->outerRaster : s->innerRaster ? s->innerRaster : s->mainRaster;
    int16_t* rect = s->renderRect;
    if (!r) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return;
    }
    rect[0] = r->top;
    rect[1] = r->left;
    rect[2] = int16_t(r->height);
    rect[3] = int16_t(r->width);
}

void MoveRastersToRenderRect() {
    MoveAllRasters(-gSession->renderRect[1], -gSession->renderRect[0]);
}

void MoveRastersToDocument() {
    MoveAllRasters(gSession->renderRect[1], gSession->renderRect[0]);
}

bool RebuildInner() {
    if (!BuildInner()) return false;
    MoveRaster(gSession->mainRaster, -gSession->renderRect[1], -gSession->renderRect[0]);
    MoveRaster(gSession->innerRaster, -gSession->renderRect[1], -gSession->renderRect[0]);
    uint32_t components = kFlagMain | kFlagInner;
    if (gRebuildSeams.rebuildMapLayers &&
        !gRebuildSeams.rebuildMapLayers(components | kAttrAllMaterial))
        return false;
    return !gRebuildSeams.renderComponents || gRebuildSeams.renderComponents(components);
}

bool RebuildOuter() {
    Session* s = gSession;
    int32_t left = s->renderRect[1], top = s->renderRect[0];
    MoveRaster(s->mainRaster, left, top);
    MoveRaster(s->innerRaster, left, top);
    if (gRebuildSeams.moveMaps) gRebuildSeams.moveMaps(left, top);
    if (gRebuildSeams.releaseRenderBuffers) gRebuildSeams.releaseRenderBuffers();
    if (!BuildOuter()) return false;
    SetRenderRectFromRasters();
    int32_t width = s->renderRect[3], height = s->renderRect[2];
    if (width && height && gRebuildSeams.allocateRenderBuffer &&
        !gRebuildSeams.allocateRenderBuffer(width, height))
        return false;
    MoveRastersToRenderRect();
    if (gRebuildSeams.moveMaps) gRebuildSeams.moveMaps(-s->renderRect[1], -s->renderRect[0]);
    if (gRebuildSeams.rebuildMapLayers &&
        !gRebuildSeams.rebuildMapLayers(kFlagOuter | kAttrAllMaterial))
        return false;
    return !gRebuildSeams.renderComponents || gRebuildSeams.renderComponents(kFlagOuter);
}
