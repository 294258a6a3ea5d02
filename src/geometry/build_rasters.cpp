#include "geometry/build_rasters.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "core/bands.h"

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

// A run of covered pixels of a row: columns [start, end).
struct CoverageRun {
    int32_t start, end;
};

uint64_t Word(const uint8_t* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

// A pixel record of the given coverage and no material yet, as one little-endian word.
constexpr uint64_t kCoverageShift = 8 * kCoverageByte;
void Store(uint8_t* p, uint64_t w) { memcpy(p, &w, 8); }

// Writes the records of n pixels from their coverage and clears the coverage. Eight
// pixels of one coverage (the interiors) go out as eight copies of one record.
void PutRecords(uint8_t* records, uint8_t* coverage, size_t n) {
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

// Fills a row block of the given runs: their span headers, cleared output words and the
// records of the coverage (a row of pixels, cleared on the way).
void WriteRowBlock(Span* block, const CoverageRun* runs, size_t count, uint8_t* coverage) {
    uint8_t* data = reinterpret_cast<uint8_t*>(block + count);
    for (size_t k = 0; k < count; ++k) {
        const CoverageRun r = runs[k];
        const size_t length = size_t(r.end - r.start);
        const uint32_t link = uint32_t(data - reinterpret_cast<uint8_t*>(block + k));
        block[k] = Span{uint16_t(r.end), uint16_t(r.start), k + 1 == count ? link | kLastSpan : link};
        memset(data, 0, 4 * length);  // the output words
        PutRecords(data + 4 * length, coverage + r.start, length);
        data += length * kSpanPixelSize;
    }
}

bool HasZeroByte(uint64_t w) { return ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) != 0; }

// The runs of covered pixels of a row of coverage within columns [lo, hi) (nothing is
// covered outside them); returns how many there are.
size_t FindRuns(const uint8_t* d, int32_t lo, int32_t hi, CoverageRun* runs) {
    size_t count = 0;
    int32_t c = lo;
    for (;;) {
        while (hi - c >= 8 && Word(d + c) == 0) c += 8;
        while (c < hi && d[c] == 0) ++c;
        if (c >= hi) break;
        const int32_t start = c;
        while (hi - c >= 8 && !HasZeroByte(Word(d + c))) c += 8;
        while (c < hi && d[c] != 0) ++c;
        runs[count++] = CoverageRun{start, c};
    }
    return count;
}

// What a banded build learns of a pixel row of a component before its block is made: the
// block's spans and pixels, and the columns its coverage lies in.
struct RowCount {
    uint32_t spans, pixels;
    uint16_t lo, hi;
};

// The coverage of one pixel row, kept as the differences between neighbouring pixel columns
// (one byte a column, and one after the last), and the columns touched since the row was last
// turned into spans. A run of samples changes at most four differences however long it is, so
// adding is constant work; the coverage itself is summed up once per pixel row. The sums wrap
// like the byte counts they stand for, and every pixel's sum is at most 32, so a pixel is
// covered exactly when its sum is not 0.
//
// In a band the differences are a row of the band's plane instead of an array of their own:
// the row is summed in place into its coverage and counted, and the plane's next row follows.
class RowCoverage {
public:
    bool Allocate(int32_t width) {
        width_ = width;
        steps_ = AllocateArray<uint8_t>(size_t(width) + 1);
        if (!steps_) return false;
        memset(steps_, 0, size_t(width) + 1);
        // Runs are apart by at least one uncovered column.
        runs_ = AllocateArray<CoverageRun>(size_t(width) / 2 + 1);
        if (!runs_) return false;
        lo_ = width;
        hi_ = 0;
        return true;
    }
    void Release() {
        Dispose(steps_);
        Dispose(runs_);
    }
    // Band use: the differences of the row at `steps` (cleared, width + 1 bytes), no arrays
    // of its own.
    void Attach(uint8_t* steps, int32_t width) {
        steps_ = steps;
        width_ = width;
        lo_ = width;
        hi_ = 0;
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
        size_t runs = 0;
        SumRuns([&](int32_t start, int32_t end) { runs_[runs++] = CoverageRun{start, end}; });
        size_t pixels = 0;
        for (size_t k = 0; k < runs; ++k) pixels += size_t(runs_[k].end - runs_[k].start);
        Span* block = runs ? static_cast<Span*>(AllocateBlock(RowBlockSize(runs, pixels))) : nullptr;
        if (block) {
            WriteRowBlock(block, runs_, runs, steps_);
            *row = block;
            steps_[hi_] = 0;  // the runs were cleared as they were read, the gaps are 0
        } else {
            memset(steps_ + lo_, 0, size_t(hi_ - lo_) + 1);
        }
        lo_ = width_;
        hi_ = 0;
        return block || !runs;
    }

    // Band use: sums the row in place into its pixels' coverage (0 where none), counts what
    // its block will hold, and moves on to the next row, `stride` bytes on.
    void Settle(RowCount* count, size_t stride) {
        *count = RowCount{0, 0, uint16_t(lo_), uint16_t(hi_)};
        if (lo_ < hi_) {
            SumRuns([&](int32_t start, int32_t end) {
                ++count->spans;
                count->pixels += uint32_t(end - start);
            });
            steps_[hi_] = 0;  // the last difference, after the last run
        }
        steps_ += stride;
        lo_ = width_;
        hi_ = 0;
    }

private:
    // Sums the differences of [lo, hi) in place into the pixels' coverage and calls
    // run(start, end) for the runs of covered pixels in order. Most of a row is gaps and
    // interiors, where the differences are 0: there eight columns at a time take the running
    // sum as it is.
    template <class F>
    void SumRuns(F run) {
        uint8_t* d = steps_;
        const int32_t hi = hi_;
        int32_t c = lo_;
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
            run(start, c);
        }
    }

    uint8_t* steps_ = nullptr;
    CoverageRun* runs_ = nullptr;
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

// ---- Builds in bands ----
//
// A box of many rows is swept in bands of rows on the pool, each band into its own rows of a
// coverage plane (one byte a pixel, summed in place), counting what every row's block holds.
// The row blocks are then taken on the calling thread in row order, and the bands fill them
// from the plane: the rasters are byte for byte those of the one sweep. Everything a band
// uses is taken before it starts; a refusal is -108 with every block of the build released
// and the rasters' rows left empty.

constexpr int32_t kMinBandRows = 16;
// The least work a band of a build is worth, in edges stepped over a sample row: starting a
// thread and the band's plane cost about that much.
constexpr uint64_t kMinBandWork = 65536;
// The most the planes of a banded build may take together (a box of 4000 × 8000 pixels with
// one plane); beyond it the build sweeps the box whole.
constexpr uint64_t kMostPlaneBytes = uint64_t(32) << 20;
uint64_t gMinBandWork = 0;  // set by tests; 0 for kMinBandWork
uint64_t MinBandWork() { return gMinBandWork ? gMinBandWork : kMinBandWork; }

// The quads' per-row states of one band, one bit per quad by segment number, so that bands
// sweeping side by side never share the quads' own links.
struct QuadStates {
    uint64_t* bits = nullptr;
    bool Toggle(const OutlineVertex* q) {
        uint64_t& w = bits[q->segmentNumber >> 6];
        const uint64_t b = uint64_t(1) << (q->segmentNumber & 63);
        w ^= b;
        return (w & b) != 0;
    }
    void Clear(const OutlineVertex* q) { bits[q->segmentNumber >> 6] &= ~(uint64_t(1) << (q->segmentNumber & 63)); }
};

// A band's visitor: band samples into plane kBand, face samples into plane kFace (-1: none).
template <int kBand, int kFace>
struct BandCoverage : QuadStates {
    static constexpr bool kSamples = false;
    static constexpr bool kAngles = false;
    static constexpr int kPlanes = (kBand >= 0) + (kFace >= 0);
    RowCoverage plane[kPlanes];
    RowCount* counts[kPlanes];
    size_t stride = 0;
    void Band(int32_t, int32_t from, int32_t to) {
        if constexpr (kBand >= 0) plane[kBand].Add(from, to);
    }
    void Face(int32_t, int32_t from, int32_t to) {
        if constexpr (kFace >= 0) plane[kFace].Add(from, to);
    }
    bool EndRow(int32_t row) {
        if ((row & 3) == 3)
            for (int c = 0; c < kPlanes; ++c) plane[c].Settle(&counts[c][row >> 2], stride);
        return true;
    }
};

template <class Edge>
struct ActiveOf {
    using Type = ActiveEdge;
};
template <>
struct ActiveOf<FaceEdge> {
    using Type = ActiveFaceEdge;
};

// The blocks of a banded build, released together.
template <class Edge>
struct BuildBands {
    using Active = typename ActiveOf<Edge>::Type;
    struct Band {
        int32_t first, end;  // pixel rows
        size_t capacity;
        Active* active;
        Active* scratch;  // the merge sort's room, or the face sweep's joining edges
        uint64_t* states;
        CoverageRun* runs;
        void* block;
    };
    int count = 0;
    Band band[kMostThreads];
    BandEdges<Edge> edges[kMostThreads];
    Edge** carried = nullptr;
    uint8_t* planes = nullptr;
    RowCount* counts = nullptr;

    void Release() {
        for (int k = 0; k < count; ++k) DisposeBlock(&band[k].block);
        Dispose(carried);
        Dispose(planes);
        Dispose(counts);
    }
};

bool OwnerFits(const OutlineVertex* q, uint32_t quads) {
    return !q || (q->segmentNumber >= 1 && q->segmentNumber <= quads);
}
bool OwnersFit(const BevelEdge* e, uint32_t quads) {
    return OwnerFits(e->topOwner, quads) && OwnerFits(e->bottomOwner, quads);
}
bool OwnersFit(const FaceEdge*, uint32_t) { return true; }

// Sweeps the box of `height` × `width` pixels in `bands` bands and makes the rows of the
// rasters' planes: kBand and kFace as BandCoverage takes them, `quads` the highest segment
// number of the edges' owners (bevel edges). *split is cleared, with nothing done, when the
// edges can't be taken apart (not in first-row order, owners without numbers).
template <int kBand, int kFace, class Edge>
bool SweepInBands(Edge* edges, int32_t height, int32_t width, int bands, uint32_t quads,
                  ComponentRaster* const* rasters, bool* split) {
    using Visitor = BandCoverage<kBand, kFace>;
    using Build = BuildBands<Edge>;
    using Active = typename Build::Active;
    constexpr int kPlanes = Visitor::kPlanes;
    constexpr bool kBevel = !std::is_same_v<Edge, FaceEdge>;
    const int32_t rows = 4 * height;

    // Every sample row's edges size the bands' arrays and weigh their work.
    EdgeRows<Edge> counted;
    if (!counted.Count(edges, rows, [&](const Edge* e) { return OwnersFit(e, quads); }, split)) return false;
    if (!*split) return true;

    // Bands of about the same work: the edges stepped on the rows, and the columns summed.
    // A band must be worth a thread: a small box is swept whole.
    const uint64_t perRow = 1 + uint64_t(width) / 32;
    auto work = [&](int32_t y) {
        const int32_t* a = counted.active + 4 * y;
        return perRow + uint64_t(a[0]) + uint64_t(a[1]) + uint64_t(a[2]) + uint64_t(a[3]);
    };
    uint64_t total = 0;
    for (int32_t y = 0; y < height; ++y) total += work(y);
    // The face sweep steps an edge for less than the bevel sweep, and a band's plane costs the same.
    // A box too big for planes (mostly empty, as far offsets of a thin path make) is swept whole:
    // the one sweep needs a row of it, and must not fail for the planes.
    const uint64_t least = kBevel ? MinBandWork() : 4 * MinBandWork();
    if (total / least < uint64_t(bands)) bands = int(total / least);
    if (uint64_t(width + 1) * uint64_t(height) * kPlanes > kMostPlaneBytes) bands = 1;
    if (bands <= 1) {
        counted.Release();
        *split = false;
        return true;
    }
    int32_t starts[kMostThreads + 1];
    SplitByWork(height, bands, work, starts);
    Build b;
    for (int k = 0; k < bands; ++k) {
        typename Build::Band& band = b.band[k];
        band = typename Build::Band{};
        band.first = starts[k];
        band.end = starts[k + 1];
        const size_t most = counted.Most(4 * band.first, 4 * band.end);
        band.capacity = most ? most : 1;
        b.edges[k].first = 4 * band.first;
    }

    // The blocks, all before any band starts.
    const size_t stride = size_t(width) + 1;
    const size_t planeBytes = stride * size_t(height);
    const size_t stateWords = kBevel ? size_t(quads >> 6) + 1 : 0;
    const size_t runCount = size_t(width) / 2 + 1;
    // The edges each band carries in, in list order, and where its own edges start.
    bool ok = TakeBandEdges(edges, counted, b.edges, bands, &b.carried);
    if (ok) ok = (b.planes = AllocateArray<uint8_t>(planeBytes * kPlanes)) != nullptr;
    if (ok) ok = (b.counts = AllocateArray<RowCount>(size_t(height) * kPlanes)) != nullptr;
    for (int k = 0; ok && k < bands; ++k) {
        typename Build::Band& band = b.band[k];
        const size_t bytes = 2 * band.capacity * sizeof(Active) + stateWords * sizeof(uint64_t) +
                             runCount * sizeof(CoverageRun);
        band.block = AllocateBlock(bytes);
        b.count = k + 1;
        if (!band.block) ok = false;
        if (!ok) break;
        char* at = static_cast<char*>(band.block);
        band.states = reinterpret_cast<uint64_t*>(at);
        band.runs = reinterpret_cast<CoverageRun*>(band.states + stateWords);
        band.active = reinterpret_cast<Active*>(band.runs + runCount);
        band.scratch = band.active + band.capacity;
    }
    if (!ok) {
        counted.Release();
        b.Release();
        return false;
    }

    counted.Release();

    // The sweeps.
    auto sweep = [&](int k) {
        typename Build::Band& band = b.band[k];
        Visitor visitor;
        visitor.stride = stride;
        if constexpr (kBevel) {
            visitor.bits = band.states;
            memset(band.states, 0, stateWords * sizeof(uint64_t));
        }
        for (int c = 0; c < kPlanes; ++c) {
            uint8_t* rowsAt = b.planes + c * planeBytes + size_t(band.first) * stride;
            memset(rowsAt, 0, size_t(band.end - band.first) * stride);
            visitor.plane[c].Attach(rowsAt, width);
            visitor.counts[c] = b.counts + size_t(c) * size_t(height);
        }
        if constexpr (kBevel) {
            SweepArrays arrays;
            arrays.active = band.active;
            arrays.scratch = band.scratch;
            SweepBevelRows(b.edges[k].carried, b.edges[k].carriedCount, b.edges[k].pending, 4 * band.first, 4 * band.end, width,
                           kFace >= 0 ? BevelSide::kInner : BevelSide::kOuter, visitor, arrays);
        } else {
            SweepFaceRange(b.edges[k].carried, b.edges[k].carriedCount, b.edges[k].pending, 4 * band.first, 4 * band.end, width, visitor,
                           band.active, band.scratch);
        }
    };
    ForEachBand(bands, sweep);

    // The row blocks in row order, then the bands fill them.
    for (int c = 0; ok && c < kPlanes; ++c)
        for (int32_t y = 0; y < height; ++y) {
            const RowCount& n = b.counts[size_t(c) * size_t(height) + size_t(y)];
            if (!n.spans) continue;
            Span* block = static_cast<Span*>(AllocateBlock(RowBlockSize(n.spans, n.pixels)));
            if (!block) {
                ok = false;
                break;
            }
            rasters[c]->rows[y] = block;
        }
    if (!ok) {
        for (int c = 0; c < kPlanes; ++c)
            for (int32_t y = 0; y < height; ++y) Dispose(rasters[c]->rows[y]);
        b.Release();
        return false;
    }
    auto fill = [&](int k) {
        typename Build::Band& band = b.band[k];
        for (int c = 0; c < kPlanes; ++c)
            for (int32_t y = band.first; y < band.end; ++y) {
                const RowCount& n = b.counts[size_t(c) * size_t(height) + size_t(y)];
                if (!n.spans) continue;
                uint8_t* coverage = b.planes + c * planeBytes + size_t(y) * stride;
                const size_t runs = FindRuns(coverage, n.lo, n.hi, band.runs);
                WriteRowBlock(rasters[c]->rows[y], band.runs, runs, coverage);
            }
    };
    ForEachBand(bands, fill);
    b.Release();
    return true;
}

// The bands a box of `height` rows is swept in: 1 when it is swept whole.
int BuildBandCount(int32_t height) { return BandCount(height, kMinBandRows); }

// Numbers the set's vertices for the bands' quad states; returns the highest number.
uint32_t NumberQuads(OutlineContour* set) {
    uint32_t counter = 1;
    NumberSegments(set, &counter);
    return counter - 1;
}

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

void SetBuildBandWork(uint64_t work) { gMinBandWork = work; }
uint64_t BuildBandWork() { return MinBandWork(); }

bool BuildOuter() {
    Session* s = gSession;
    DropKeptBevelEdges(false);
    if (!s || !s->setA) return false;
    ReleaseRaster(s->outerRaster);
    StyleParameters* style = StyleOrFail();
    if (!style) return false;
    const BevelRecord& bevel = style->bevels[kBevelOuter];
    if (bevel.size == 0) return true;
    if (!OffsetSet(s->setA, gOuterOutlineVertexPool, bevel)) return false;

    BevelEdge* edges = nullptr;
    PixelRect rect;
    uint32_t numbered = 0;
    bool ok = MakeBevelBox(s->setA, false, bevel.size, &edges, &rect, &numbered);
    if (ok) ok = (s->outerRaster = NewRasterFor(rect)) != nullptr;
    bool split = false;
    if (ok && BuildBandCount(rect.height) > 1) {
        split = true;
        ComponentRaster* rasters[] = {s->outerRaster};
        if (!numbered) numbered = NumberQuads(s->setA);
        ok = SweepInBands<0, -1>(edges, rect.height, rect.width, BuildBandCount(rect.height), numbered,
                                 rasters, &split);
    }
    if (ok && !split) {
        OuterCoverage coverage;
        coverage.raster = s->outerRaster;
        ok = coverage.band.Allocate(rect.width) &&
             SweepBevel(edges, rect.height, rect.width, BevelSide::kOuter, coverage);
        coverage.band.Release();
    }
    // The sweeps leave the edges as they were: the render of this bevel takes them.
    if (ok) KeepBevelEdges(false, s->setA, bevel.size, edges, rect, numbered);
    EmptyPool(gScanEdgePool);
    return ok;
}

bool BuildInner() {
    Session* s = gSession;
    DropKeptBevelEdges(true);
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
    uint32_t numbered = 0;
    bool ok = MakeBevelBox(s->setB, true, bevel.size, &edges, &rect, &numbered);
    if (ok) ok = (s->innerRaster = NewRasterFor(rect)) != nullptr;
    if (ok) ok = (s->mainRaster = NewRasterFor(rect)) != nullptr;
    bool split = false;
    if (ok && BuildBandCount(rect.height) > 1) {
        split = true;
        ComponentRaster* rasters[] = {s->innerRaster, s->mainRaster};
        if (!numbered) numbered = NumberQuads(s->setB);
        ok = SweepInBands<0, 1>(edges, rect.height, rect.width, BuildBandCount(rect.height), numbered,
                                rasters, &split);
    }
    if (ok && !split) {
        InnerCoverage coverage;
        coverage.inner = s->innerRaster;
        coverage.main = s->mainRaster;
        ok = coverage.band.Allocate(rect.width) && coverage.face.Allocate(rect.width) &&
             SweepBevel(edges, rect.height, rect.width, BevelSide::kInner, coverage);
        coverage.band.Release();
        coverage.face.Release();
    }
    if (ok) CropMainFace(s->mainRaster);
    if (ok) KeepBevelEdges(true, s->setB, bevel.size, edges, rect, numbered);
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
    if (ok) ShiftEdges(edges, rect.left, rect.top);
    bool split = false;
    if (ok && BuildBandCount(rect.height) > 1) {
        split = true;
        ComponentRaster* rasters[] = {s->mainRaster};
        ok = SweepInBands<-1, 0>(edges, rect.height, rect.width, BuildBandCount(rect.height), 0, rasters, &split);
    }
    if (ok && !split) {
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
