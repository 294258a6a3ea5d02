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

// The coverage of one pixel row, one byte a pixel column, and the columns touched since it
// was last turned into spans.
class RowCoverage {
public:
    bool Allocate(int32_t width) {
        width_ = width;
        counts_ = AllocateArray<uint8_t>(width ? size_t(width) : 1);
        if (!counts_) return false;
        memset(counts_, 0, width ? size_t(width) : 1);
        lo_ = width;
        hi_ = 0;
        return true;
    }
    void Release() { Dispose(counts_); }

    // Sample columns [from, to) of one sample row.
    void Add(int32_t from, int32_t to) {
        int32_t first = from >> 3, last = (to - 1) >> 3;
        if (first < lo_) lo_ = first;
        if (last + 1 > hi_) hi_ = last + 1;
        if (first == last) {
            counts_[first] = uint8_t(counts_[first] + (to - from));
            return;
        }
        counts_[first] = uint8_t(counts_[first] + 8 - (from & 7));
        for (int32_t p = first + 1; p < last; ++p) counts_[p] = uint8_t(counts_[p] + 8);
        counts_[last] = uint8_t(counts_[last] + (to - (last << 3)));
    }

    // Turns the row into spans of its non-zero runs appended to *head; clears the counts.
    bool Flush(RecordPool& pool, Span** head) {
        Span* tail = nullptr;
        for (Span* s = *head; s; s = s->next) tail = s;
        int32_t c = lo_;
        bool ok = true;
        while (ok && c < hi_) {
            if (!counts_[c]) {
                ++c;
                continue;
            }
            int32_t start = c;
            while (c < hi_ && counts_[c]) ++c;
            Span* span = NewSpan(pool, head, &tail, int16_t(start), int16_t(c));
            if (!span) {
                ok = false;
                break;
            }
            for (int32_t k = start; k < c; ++k) {
                PixelRecord(span, k - start)[kCoverageByte] = counts_[k];
                counts_[k] = 0;
            }
        }
        if (!ok) memset(counts_ + lo_, 0, size_t(hi_ - lo_));
        lo_ = width_;
        hi_ = 0;
        return ok;
    }

private:
    uint8_t* counts_ = nullptr;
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

    EmptyPool(gScanEdgePool);
    BevelEdge* edges = nullptr;
    EdgeBounds bounds = BoundsAt(s->setA->firstVertex);
    bool ok = MakeOuterBevelEdges(s->setA, &edges, &bounds, bevel.size);
    PixelRect rect = BoundsToPixels(bounds);
    if (ok) ok = (s->outerRaster = NewRasterFor(rect)) != nullptr;
    if (ok) {
        ShiftEdges(edges, rect.left, rect.top);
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

    EmptyPool(gScanEdgePool);
    BevelEdge* edges = nullptr;
    EdgeBounds bounds = BoundsAt(s->setB->firstVertex);
    bool ok = MakeInnerBevelEdges(s->setB, &edges, &bounds, bevel.size);
    PixelRect rect = BoundsToPixels(bounds);
    if (ok) ok = (s->innerRaster = NewRasterFor(rect)) != nullptr;
    if (ok) ok = (s->mainRaster = NewRasterFor(rect)) != nullptr;
    if (ok) {
        ShiftEdges(edges, rect.left, rect.top);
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
