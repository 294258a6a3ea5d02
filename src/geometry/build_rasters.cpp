#include "geometry/build_rasters.h"

#include <bit>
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

// Pixel records are written as whole words, coverage in the top byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// The coverage of one pixel row, kept as the differences between neighbouring pixel columns
// (one byte a column, and one after the last), and the columns touched since the row was last
// turned into spans. A run of samples changes at most four differences however long it is, so
// adding is constant work; the coverage itself is summed up once per pixel row. The sums wrap
// like the byte counts they stand for, and every pixel's sum is at most 32, so a pixel is
// covered exactly when its sum is not 0.
class RowCoverage {
public:
    bool Allocate(int32_t width) {
        width_ = width;
        steps_ = AllocateArray<uint8_t>(size_t(width) + 1);
        if (!steps_) return false;
        memset(steps_, 0, size_t(width) + 1);
        // Runs are apart by at least one uncovered column.
        runs_ = AllocateArray<Run>(size_t(width) / 2 + 1);
        if (!runs_) return false;
        lo_ = width;
        hi_ = 0;
        return true;
    }
    void Release() {
        Dispose(steps_);
        Dispose(runs_);
    }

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

    // Turns the row into the spans of its covered runs, all in one block for the row's entry
    // (which must be empty), and clears the row. False on memory failure (-108), the row
    // cleared and its entry left empty.
    bool Flush(Span** row) {
        if (lo_ >= hi_) return true;
        const size_t runs = SumRuns();
        size_t pixels = 0;
        for (size_t k = 0; k < runs; ++k) pixels += size_t(runs_[k].end - runs_[k].start);
        Span* block = runs ? static_cast<Span*>(AllocateBlock(RowBlockSize(runs, pixels))) : nullptr;
        if (block) {
            uint8_t* data = reinterpret_cast<uint8_t*>(block + runs);
            for (size_t k = 0; k < runs; ++k) {
                const Run r = runs_[k];
                const size_t length = size_t(r.end - r.start);
                const uint32_t link = uint32_t(data - reinterpret_cast<uint8_t*>(block + k));
                block[k] = Span{uint16_t(r.end), uint16_t(r.start), k + 1 == runs ? link | kLastSpan : link};
                memset(data, 0, 4 * length);  // the output words
                PutRecords(data + 4 * length, steps_ + r.start, length);
                data += length * kSpanPixelSize;
            }
            *row = block;
            steps_[hi_] = 0;  // the runs were cleared as they were read, the gaps are 0
        } else {
            memset(steps_ + lo_, 0, size_t(hi_ - lo_) + 1);
        }
        lo_ = width_;
        hi_ = 0;
        return block || !runs;
    }

private:
    struct Run {
        int32_t start, end;
    };

    static uint64_t Word(const uint8_t* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    }

    // Sums the differences of [lo, hi) in place into the pixels' coverage and lists the runs
    // of covered pixels; returns how many there are. Most of a row is gaps and interiors,
    // where the differences are 0: there eight columns at a time take the running sum as it is.
    size_t SumRuns() {
        uint8_t* d = steps_;
        const int32_t hi = hi_;
        int32_t c = lo_;
        size_t runs = 0;
        for (;;) {
            while (hi - c >= 8 && Word(d + c) == 0) c += 8;
            while (c < hi && d[c] == 0) ++c;
            if (c >= hi) break;
            const int32_t start = c;
            uint8_t sum = d[c++];
            while (c < hi) {
                if (hi - c >= 8 && Word(d + c) == 0) {
                    memset(d + c, sum, 8);
                    c += 8;
                    continue;
                }
                sum = uint8_t(sum + d[c]);
                d[c] = sum;
                if (sum == 0) break;
                ++c;
            }
            runs_[runs++] = Run{start, c};
        }
        return runs;
    }

    // A pixel record of the given coverage and no material yet, as one little-endian word.
    static constexpr uint64_t kCoverageShift = 8 * kCoverageByte;
    static void Store(uint8_t* p, uint64_t w) { memcpy(p, &w, 8); }

    // Writes the records of n pixels from their coverage and clears the coverage. Eight
    // pixels of one coverage (the interiors) go out as eight copies of one record.
    static void PutRecords(uint8_t* records, uint8_t* coverage, size_t n) {
        constexpr uint64_t kTop = uint64_t(0xFF) << kCoverageShift;
        size_t i = 0;
        for (; i + 8 <= n; i += 8, records += 8 * kPixelRecordSize) {
            const uint64_t w = Word(coverage + i);
            memset(coverage + i, 0, 8);
            if (w == (w & 0xFF) * 0x0101010101010101u) {
                const uint64_t r = w << kCoverageShift;
                for (int k = 0; k < 8; ++k) Store(records + k * kPixelRecordSize, r);
            } else {
                for (int k = 0; k < 8; ++k)
                    Store(records + k * kPixelRecordSize, (w << (kCoverageShift - 8 * k)) & kTop);
            }
        }
        for (; i < n; ++i, records += kPixelRecordSize) {
            Store(records, uint64_t(coverage[i]) << kCoverageShift);
            coverage[i] = 0;
        }
    }

    uint8_t* steps_ = nullptr;
    Run* runs_ = nullptr;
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
        return (row & 3) != 3 || band.Flush(&raster->rows[row >> 2]);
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
        return band.Flush(&inner->rows[row >> 2]) &&
               face.Flush(&main->rows[row >> 2]);
    }
};

struct FaceCoverage {
    RowCoverage face;
    ComponentRaster* raster;
    void Face(int32_t, int32_t from, int32_t to) { face.Add(from, to); }
    bool EndRow(int32_t row) { return (row & 3) != 3 || face.Flush(&raster->rows[row >> 2]); }
};

// A raster's size is 16 bits wide; a rectangle beyond it can't be held. (The window that
// bevel edges are kept in keeps every bevel within it.)
bool FitsRaster(const PixelRect& r) {
    return r.width >= 0 && r.width <= UINT16_MAX && r.height >= 0 && r.height <= UINT16_MAX;
}

ComponentRaster* NewRasterFor(const PixelRect& r) {
    if (!FitsRaster(r)) {
        SetResult(hostapi::memFullErr);
        return nullptr;
    }
    return NewRaster(r.left, r.top, uint16_t(r.width), uint16_t(r.height));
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
        for (Span* s = main->rows[y]; s; s = NextSpan(s)) {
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
        for (Span* s = main->rows[y]; s; s = NextSpan(s)) {
            s->start = uint16_t(s->start - minStart);
            s->end = uint16_t(s->end - minStart);
        }
    main->top += first;
    main->left += minStart;
    main->height = uint16_t(height);
    main->width = uint16_t(maxEnd - minStart);
}

void MoveRaster(ComponentRaster* r, int32_t dx, int32_t dy) {
    if (!r) return;
    r->left += dx;
    r->top += dy;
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
    StyleParameters* style = StyleOrFail();
    if (!style) return false;
    const BevelRecord& bevel = style->bevels[kBevelOuter];
    if (bevel.size == 0) return true;
    if (!OffsetSet(s->setA, gOuterOutlineVertexPool, bevel)) return false;

    BevelEdge* edges = nullptr;
    PixelRect rect;
    bool ok = MakeBevelBox(s->setA, false, bevel.size, &edges, &rect, BevelUse::kCoverage);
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
             SweepFaceRows(edges, rect.height, rect.width, coverage);
        coverage.face.Release();
    }
    EmptyPool(gFaceEdgePool);
    return ok;
}

void SetRenderRectFromRasters() {
    Session* s = gSession;
    const ComponentRaster* r =
        s->outerRaster ? s->outerRaster : s->innerRaster ? s->innerRaster : s->mainRaster;
    int32_t* rect = s->renderRect;
    if (!r) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return;
    }
    rect[0] = r->top;
    rect[1] = r->left;
    rect[2] = r->height;
    rect[3] = r->width;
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
    if (gRebuildSeams.mapsAfterInnerRebuild) gRebuildSeams.mapsAfterInnerRebuild();
    return !Failed();
}

bool RebuildOuter() {
    Session* s = gSession;
    int32_t left = s->renderRect[1], top = s->renderRect[0];
    if (gRebuildSeams.mapsBeforeOuterRebuild) gRebuildSeams.mapsBeforeOuterRebuild();
    MoveRaster(s->mainRaster, left, top);
    MoveRaster(s->innerRaster, left, top);
    if (gRebuildSeams.releaseRenderBuffers) gRebuildSeams.releaseRenderBuffers();
    if (!BuildOuter()) return false;
    SetRenderRectFromRasters();
    int32_t width = s->renderRect[3], height = s->renderRect[2];
    // Whatever happens to the buffer, the rasters go back into render-rectangle coordinates:
    // a dialog that carries on after a failure must not find them in document coordinates.
    MoveRastersToRenderRect();
    if (width && height && gRebuildSeams.allocateRenderBuffer &&
        !gRebuildSeams.allocateRenderBuffer(width, height))
        return false;
    if (gRebuildSeams.mapsAfterOuterRebuild) gRebuildSeams.mapsAfterOuterRebuild();
    return !Failed();
}
