// The ten bevel renderers: one pass per call that drives the bevel's coverage sweep, stores
// what every counted sample needs in the slot of its pixel, and turns each pixel row into
// output words once its fourth sample row has been swept.
#include "render/bevel_renderers.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include <xmmintrin.h>

#include "core/bands.h"
#include "core/memory.h"
#include "geometry/coverage_sweep.h"
#include "geometry/direction_table.h"
#include "geometry/raster.h"
#include "render/bevel_profile.h"

BevelRenderProbe* gBevelRenderProbe = nullptr;

namespace {

// Lit, lit with bump layers and unlit shade groups of like samples; channel and distance only
// add up per pixel, so they keep a count (and a sum) per pixel column instead of slots.
enum class Kind { kLit, kBumped, kUnlit, kChannel, kDistance };

constexpr int kSlots = 32;

// What a member adds to the shared pass.
struct Options {
    const ShadeInputs* inputs = nullptr;
    BumpLayer* layers = nullptr;
    int layerCount = 0;
    const ReflectionSampler* sampler = nullptr;
    bool withColour = false;
    bool withOpacity = false;
    int byteIndex = 0;
};

// Bytes lent for working arrays, handed out in turn at 16-byte boundaries.
struct Scratch {
    uint8_t* at = nullptr;
    size_t left = 0;

    static constexpr size_t Rounded(size_t bytes) { return (bytes + 15) & ~size_t(15); }
    // count Ts, or null when they don't fit.
    template <class T>
    T* Take(size_t count) {
        const size_t skip = (16 - (reinterpret_cast<uintptr_t>(at) & 15)) & 15;
        if (!at || count > (SIZE_MAX - 15) / sizeof(T) || skip > left || left - skip < count * sizeof(T))
            return nullptr;
        T* p = reinterpret_cast<T*>(at + skip);
        const size_t used = skip + Rounded(count * sizeof(T));
        at += used < left ? used : left;
        left -= used < left ? used : left;
        return p;
    }
};

template <Kind K, BevelSide S>
class BevelPass {
public:
    static constexpr bool kSamples = true;
    static constexpr bool kGroups = K == Kind::kLit || K == Kind::kBumped || K == Kind::kUnlit;
    static constexpr bool kAngles = kGroups;  // directions are needed only for normals

    BevelPass(const BevelTarget& target, const Options& options)
        : target_(target), raster_(*target.raster), options_(options) {
        // Layers move only where they tilt something: always when lit, with a sampler when unlit.
        walkLayers_ = options.layers && options.layerCount > 0 &&
                      (K == Kind::kBumped || (K == Kind::kUnlit && options.sampler));
        columns_ = int32_t(Columns(target));
        if constexpr (kGroups) {
            // Per profile index: (horizontal, horizontal, vertical, 1), so that one product
            // with (x, y, 1, 1) of the quad's direction gives a sample's normal and its count.
            const ContourEntry* entry = target.contour->entry;
            const uint16_t* zone = target.zones->zone;
            for (int t = 0; t < kContourEntries; ++t) {
                const float h = entry[t].horizontal;
                profile_[t][0] = h;
                profile_[t][1] = h;
                profile_[t][2] = entry[t].vertical;
                profile_[t][3] = 1.0f;
                zoneBit_[t] = zone[t] != 0 ? 1 : 0;
                if (zoneBit_[t] != zoneBit_[0]) zoned_ = true;
                // Numbers the stretches of equal entries, so that two indices share a zone
                // with every index between them when their numbers are equal.
                zoneRun_[t] = uint8_t(t == 0 ? 0 : zoneRun_[t - 1] + (zoneBit_[t] != zoneBit_[t - 1]));
            }
            if constexpr (K != Kind::kUnlit) PrepareLitModel(*options.inputs, model_);
        }
    }

    // The bytes Allocate() takes from a scratch for a target's columns, alignment included.
    static size_t ScratchBytes(const BevelTarget& target) {
        const size_t n = Columns(target);
        size_t bytes = 16 + Scratch::Rounded(n);
        if constexpr (kGroups) bytes += Scratch::Rounded(n * kSlots * 4 * sizeof(float)) + Scratch::Rounded(n * kSlots * sizeof(uint32_t));
        if constexpr (K == Kind::kDistance) bytes += Scratch::Rounded(n * sizeof(uint16_t));
        return bytes;
    }

    // From the scratch when given (it must hold ScratchBytes()), else from the buffer suite.
    bool Allocate(Scratch* scratch) {
        const size_t n = Columns(target_);
        lent_ = scratch != nullptr;
        auto take = [&](auto*& p, size_t count) {
            using T = std::remove_reference_t<decltype(*p)>;
            p = lent_ ? scratch->Take<T>(count) : AllocateArray<T>(count);
            return p != nullptr;
        };
        // Groups: counts_ holds the number of groups a pixel column has begun.
        if (!take(counts_, n)) return false;
        memset(counts_, 0, n);
        if constexpr (kGroups) {
            if (!take(sums_, n * kSlots * 4) || !take(zones_, n * kSlots)) return Release(), false;
        } else {
            if constexpr (K == Kind::kDistance) {
                if (!take(ramp_, n)) return Release(), false;
                memset(ramp_, 0, n * sizeof(uint16_t));
            }
        }
        return true;
    }

    void Release() {
        if (lent_) {
            sums_ = nullptr;
            zones_ = nullptr;
            counts_ = nullptr;
            ramp_ = nullptr;
            return;
        }
        Dispose(sums_);
        Dispose(zones_);
        Dispose(counts_);
        Dispose(ramp_);
    }

    // The sweep's visitor.
    void Band(int32_t, int32_t, int32_t) {}
    void Face(int32_t, int32_t, int32_t) {}

    // Columns [from, to) of one sample row, all won by one quad: every sample keeps its own
    // profile index (and for a curve quad its own direction), the rest is the quad's.
    void Run(int32_t, int32_t from, int32_t to, const QuadRun& r) {
        stored_ += to - from;
        if constexpr (kGroups) {
            const bool curve = (r.quad->flags & kOutlineCurve) != 0;
            if (zoned_)
                curve ? GroupRun<true, true>(from, to, r) : GroupRun<false, true>(from, to, r);
            else
                curve ? GroupRun<true, false>(from, to, r) : GroupRun<false, false>(from, to, r);
        } else if constexpr (K == Kind::kChannel) {
            // Only the count matters: whole pixels of the run at once.
            for (int32_t c = from; c < to;) {
                const int32_t end = ((c >> 3) + 1) * 8 < to ? ((c >> 3) + 1) * 8 : to;
                counts_[c >> 3] = uint8_t(counts_[c >> 3] + (end - c));
                c = end;
            }
        } else {
            ForEachQuadSample(r, from, to, false, [&](int32_t c, int32_t value, int32_t) {
                const int t = ProfileIndex(value);
                ++counts_[c >> 3];
                ramp_[c >> 3] = uint16_t(ramp_[c >> 3] + (S == BevelSide::kInner ? 255 - t : t));
            });
        }
    }

    bool EndRow(int32_t row) {
        if ((row & 3) == 3) FinishPixelRow((row >> 2) - firstRow_);
        return true;
    }
    // A band's pass: the sweep's rows from pixel row `first` of the bevel on are the rows of
    // the target's raster (a view of the band's rows) from its first.
    void StartAt(int32_t first) { firstRow_ = first; }

private:
    // Spans lie within the raster, the sweep's samples within the box; the dispatcher makes
    // both the same size, and the buffers hold either.
    static size_t Columns(const BevelTarget& target) {
        const int32_t columns = target.scan->columns > target.raster->width ? target.scan->columns : target.raster->width;
        return columns > 0 ? size_t(columns) : 1;
    }

    // Samples of one pixel on the same piece of surface are a group: their normals summed in
    // the order the sweep meets them (sample row by sample row, left to right within each),
    // with their count, as the four lanes x, y, z, count of slot k of the pixel column, at
    // sums_[4 (k columns + x)]; zones_[k columns + x] tells the group's zone. Counts are
    // whole numbers below 2^24, exact in a float lane.
    float* Sum(int32_t pixel, int k) { return sums_ + 4 * (size_t(k) * size_t(columns_) + size_t(pixel)); }

    // Every sample adds (x, y, 1, 1) x profile_[t] to its group's lanes, x and y the quad's
    // direction (for a curve quad the direction at its angle): the very products and sums of
    // one sample at a time. A new group starts from -0, which leaves its first sample as is.
    // The run goes by stretches and each stretch by pixels; a pixel whose samples all have an
    // index without clamping and lie in one zone adds them without looking at either.
    template <bool kCurve, bool kZoned>
    void GroupRun(int32_t from, int32_t to, const QuadRun& r) {
        const OutlineVertex* q = r.quad;
        const __m128 ones = _mm_set1_ps(1.0f);
        const __m128 quad = _mm_setr_ps(float(q->normalX), float(q->normalY), 1.0f, 1.0f);
        // Without both kinds of zone entries every sample of the quad is in the zone of entry 0.
        const uint32_t base = ZoneIdentifier(kZoned ? 0 : zoneBit_[0], q->segmentNumber);
        const uint32_t valueStep = uint32_t(r.gradient), angleStep = uint32_t(r.angleStep);
        // The group being added to, its lanes held here while the pixel and the zone stay.
        float* group = nullptr;
        __m128 sum = _mm_setzero_ps();
        int32_t groupPixel = -1;
        uint8_t groupBit = 0;
        auto enter = [&](int32_t pixel, uint8_t bit) {
            if (pixel == groupPixel && bit == groupBit) return;
            if (group) _mm_storeu_ps(group, sum);
            groupPixel = pixel;
            groupBit = bit;
            group = Find(pixel, base + bit);
            sum = group ? _mm_loadu_ps(group) : _mm_set1_ps(-0.0f);
            if (!group) group = Begin(pixel, base + bit);
        };
        const float* profile = &profile_[0][0];
        auto add = [&](int t, uint32_t angle) {
            __m128 direction = quad;
            if constexpr (kCurve) {
                // The normal of a curve quad turns across it with the angle.
                const DirectionEntry& d = gDirectionTable[DirectionIndex(int32_t(angle))];
                direction = _mm_loadl_pi(ones, reinterpret_cast<const __m64*>(&d));
            }
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(profile + 4 * t), direction));
        };
        ForEachQuadStretch(r, from, to, kCurve, [&](int32_t c, int32_t end, uint32_t value, uint32_t angle) {
            while (c < end) {
                const int32_t pixel = c >> 3;
                const int32_t stop = end < (pixel + 1) * 8 ? end : (pixel + 1) * 8;
                const int n = stop - c;
                // The biased values of the pixel's first and last sample, exact: every one
                // between lies between them.
                const int64_t w0 = int64_t(int32_t(value)) + kIndexBias;
                const int64_t w1 = w0 + int64_t(n - 1) * r.gradient;
                if (w0 >= 0 && w0 < kIndexSpan && w1 >= 0 && w1 < kIndexSpan &&
                    (!kZoned || zoneRun_[w0 >> 16] == zoneRun_[w1 >> 16])) {
                    enter(pixel, kZoned ? zoneBit_[w0 >> 16] : 0);
                    uint32_t w = uint32_t(w0);
                    auto next = [&] {
                        add(int(w >> 16), angle);
                        w += valueStep;
                        if constexpr (kCurve) angle += angleStep;
                    };
                    int i = 0;
                    for (; i + 4 <= n; i += 4) {
                        next();
                        next();
                        next();
                        next();
                    }
                    for (; i < n; ++i) next();
                    value += uint32_t(n) * valueStep;
                } else {
                    for (int i = 0; i < n; ++i) {
                        const int t = ProfileIndex(int32_t(value));
                        enter(pixel, kZoned ? zoneBit_[t] : 0);
                        add(t, angle);
                        value += valueStep;
                        if constexpr (kCurve) angle += angleStep;
                    }
                }
                c = stop;
            }
        });
        if (group) _mm_storeu_ps(group, sum);
    }

    // ProfileIndex(v) is (v + kIndexBias) >> 16 wherever 0 <= v + kIndexBias < kIndexSpan.
    static constexpr int64_t kIndexBias = S == BevelSide::kInner ? 32768 : 0;
    static constexpr int64_t kIndexSpan = int64_t(kContourEntries) << 16;

    // The pixel's group of the zone, or none yet.
    float* Find(int32_t pixel, uint32_t zone) {
        for (int k = 0, n = counts_[pixel]; k < n; ++k)
            if (zones_[size_t(k) * size_t(columns_) + size_t(pixel)] == zone) return Sum(pixel, k);
        return nullptr;
    }
    float* Begin(int32_t pixel, uint32_t zone) {
        const int k = counts_[pixel]++;
        zones_[size_t(k) * size_t(columns_) + size_t(pixel)] = zone;
        return Sum(pixel, k);
    }

    static int ProfileIndex(int32_t value) {
        return S == BevelSide::kInner ? InnerProfileIndex(value) : OuterProfileIndex(value);
    }

    void FinishPixelRow(int32_t j) {
        if (j < int32_t(raster_.height)) {
            for (Span* span = raster_.rows[j]; span; span = NextSpan(span)) {
                if (span->start >= span->end) continue;
                uint32_t* words = SpanWords(span);
                if (walkLayers_) StartBumpSpan(options_.layers, options_.layerCount, span->start);
                const int n = SpanLength(span);
                for (int i = 0; i < n; ++i) {
                    words[i] = ShadePixel(j, span->start + i, PixelRecord(span, i));
                    if (walkLayers_) StepBumpPixel(options_.layers, options_.layerCount);
                }
            }
            if (walkLayers_) NextBumpRow(options_.layers, options_.layerCount);
        }
        if (stored_ != consumed_) DropStrays(j);
        stored_ = consumed_ = 0;
    }

    // The word of a pixel's groups, each shaded on its own and weighted by its samples.
    uint32_t ShadeGroups(int begun, int32_t x, const uint8_t* m, int32_t& samples, int32_t& groups) {
        // 32 × 255 is the largest sum, so 16 bits would do; 32 cost nothing more.
        uint32_t red = 0, green = 0, blue = 0, alpha = 0;
        for (int k = 0; k < begun; ++k) {
            const float* group = Sum(x, k);
            const float sx = group[0], sy = group[1], sz = group[2];
            const int32_t count = int32_t(group[3]);
            const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
            SurfaceNormal nrm{sx / length, sy / length, sz / length};
            ShadeColor c;
            uint32_t weight;
            if constexpr (K == Kind::kUnlit) {
                if (options_.sampler && m[kPixelReflectivity] != 0)
                    PerturbNormal(nrm, options_.layers, options_.layerCount);
                c = ShadeFlat(m, options_.withColour, options_.sampler, nrm);
                weight = uint32_t(count) * (options_.withOpacity ? m[kPixelOpacity] : 255u);
            } else {
                if constexpr (K == Kind::kBumped) PerturbNormal(nrm, options_.layers, options_.layerCount);
                c = ShadeLitWith(model_, m, nrm);
                weight = uint32_t(count) * m[kPixelOpacity];
            }
            const float w = float(weight);
            red += uint32_t(w * c.red);
            green += uint32_t(w * c.green);
            blue += uint32_t(w * c.blue);
            alpha += weight;
            samples += count;
            ++groups;
        }
        return (alpha >> 5) << 24 | (red >> 5) << 16 | (green >> 5) << 8 | (blue >> 5);
    }

    // A lit pixel of one group: its word follows from the group's lanes and the pixel record
    // alone, so a pixel equal in both to the one before it takes that one's word (a straight
    // stretch of a bevel along a row). The same for the pixel above would need a key per
    // column, more memory than it saves time: about 1 % of a text's outer bevel.
    struct LitKey {
        float lanes[4];
        uint8_t record[kPixelRecordSize];
    };
    static bool Same(const LitKey& a, const LitKey& b) { return memcmp(&a, &b, sizeof a) == 0; }
    uint32_t ShadeOneGroup(int32_t x, const uint8_t* m) {
        LitKey key;
        memcpy(key.lanes, Sum(x, 0), sizeof key.lanes);
        memcpy(key.record, m, sizeof key.record);
        uint32_t word;
        if (Same(key, last_)) {
            word = lastWord_;
        } else {
            int32_t samples = 0, groups = 0;
            word = ShadeGroups(1, x, m, samples, groups);
        }
        last_ = key;
        lastWord_ = word;
        return word;
    }

    uint32_t ShadePixel(int32_t j, int32_t x, const uint8_t* m) {
        int32_t samples = 0, groups = 0;
        uint32_t word;
        if constexpr (kGroups) {
            const int begun = counts_[x];
            counts_[x] = 0;
            if (K == Kind::kLit && begun == 1) {
                word = ShadeOneGroup(x, m);
                samples = int32_t(Sum(x, 0)[3]);
                groups = 1;
            } else {
                word = ShadeGroups(begun, x, m, samples, groups);
            }
        } else {
            samples = counts_[x];
            counts_[x] = 0;
            if constexpr (K == Kind::kChannel) {
                const uint32_t g = (uint32_t(samples) * m[options_.byteIndex]) >> 5;
                word = ((uint32_t(samples) * 255) >> 5) << 24 | g << 16 | g << 8 | g;
            } else {
                // White at the ramp's own alpha, premultiplied.
                const uint32_t g = uint32_t(ramp_[x]) >> 5;
                ramp_[x] = 0;
                word = g << 24 | g << 16 | g << 8 | g;
            }
        }
        consumed_ += samples;
        if (gBevelRenderProbe && gBevelRenderProbe->pixel)
            gBevelRenderProbe->pixel(gBevelRenderProbe->context, j, x, samples, groups);
        return word;
    }

    // Samples outside every span would otherwise stay in their slots and be shaded into the
    // pixel below; one sweep for raster and renderer keeps this from happening.
    void DropStrays(int32_t j) {
        for (int32_t x = 0; x < columns_; ++x) {
            int32_t n = 0;
            if constexpr (kGroups) {
                for (int k = 0; k < counts_[x]; ++k) n += int32_t(Sum(x, k)[3]);
                counts_[x] = 0;
            } else {
                n = counts_[x];
                counts_[x] = 0;
                if constexpr (K == Kind::kDistance) ramp_[x] = 0;
            }
            if (n && gBevelRenderProbe && gBevelRenderProbe->stray)
                gBevelRenderProbe->stray(gBevelRenderProbe->context, j, x, n);
        }
    }

    const BevelTarget& target_;
    ComponentRaster& raster_;
    const Options& options_;
    bool walkLayers_ = false;
    int32_t columns_ = 0;
    float* sums_ = nullptr;
    uint32_t* zones_ = nullptr;
    uint8_t* counts_ = nullptr;
    uint16_t* ramp_ = nullptr;  // distance: the profile indices summed per pixel column
    bool lent_ = false;         // the arrays are the scratch's, not blocks of their own
    alignas(16) float profile_[kContourEntries][4];
    uint8_t zoneBit_[kContourEntries];
    uint8_t zoneRun_[kContourEntries];
    bool zoned_ = false;  // whether the zone table has both kinds of entries
    LitModel model_{};
    // Lit: the last one-group pixel. A key of zeros has a count of 0 and matches no group.
    LitKey last_{};
    uint32_t lastWord_ = 0;
    int64_t stored_ = 0, consumed_ = 0;
    int32_t firstRow_ = 0;
};

// A band of pixel rows of a bevel: it sweeps the bevel's own edges over its rows, the edges
// from above brought to its first row by the same wrapping product that stepping adds up and
// in list order, so it meets the very samples, values and angles that the whole sweep meets on
// those rows. The quads' slots on a row are its own, by segment number, so that bands sweeping
// side by side never share the quads' links; its own bump layers moved to its first row; a
// view of its raster rows.
struct BandScan {
    ComponentRaster view{};
    BevelTarget target{};
    Options options;
    BumpLayer* layers = nullptr;
    SweepArrays arrays;

    void Release() {
        arrays.Release();
        Dispose(layers);
    }
};

constexpr int32_t kMinBandRows = 16;

// Whether every owner of the edges has a segment number of its own, at most *most (set to
// the highest). False on memory failure (-108).
bool NumbersUnique(const BevelEdge* edges, uint32_t* most, bool* unique) {
    *most = 0;
    for (const BevelEdge* e = edges; e; e = e->next)
        for (const OutlineVertex* q : {e->topOwner, e->bottomOwner})
            if (q && q->segmentNumber > *most) *most = q->segmentNumber;
    const OutlineVertex** owner = AllocateArray<const OutlineVertex*>(size_t(*most) + 1);
    if (!owner) return false;
    memset(static_cast<void*>(owner), 0, sizeof(*owner) * (size_t(*most) + 1));
    *unique = true;
    for (const BevelEdge* e = edges; e && *unique; e = e->next)
        for (const OutlineVertex* q : {e->topOwner, e->bottomOwner}) {
            if (!q) continue;
            const OutlineVertex*& seen = owner[q->segmentNumber];
            if (seen && seen != q) *unique = false;
            seen = q;
        }
    Dispose(owner);
    return true;
}

// Bands of about the same work, the samples a row shades and the edges its sweep steps, where
// each takes its edges from (the carried ones in a block of `carried`) and the most edges on
// one of its rows. False when the counts can't be had (-108).
bool SplitBevelRows(const BevelScan& scan, const ComponentRaster& raster, int bands, int32_t* starts,
                    BandEdges<BevelEdge>* from, BevelEdge*** carried, size_t* most) {
    EdgeRows<BevelEdge> counted;
    bool sorted = true;
    if (!counted.Count(scan.edges, 4 * scan.rows, [](const BevelEdge*) { return true; }, &sorted)) return false;
    if (sorted) {
        // A pixel's 32 samples are shaded in groups; an edge is stepped and walked once a sample row.
        constexpr uint64_t kPixelWork = 8, kEdgeWork = 4;
        SplitByWork(scan.rows, bands, [&](int32_t y) {
            const int32_t* a = counted.active + 4 * y;
            return 1 + kPixelWork * uint64_t(RowPixels(raster, y)) +
                   kEdgeWork * (uint64_t(a[0]) + uint64_t(a[1]) + uint64_t(a[2]) + uint64_t(a[3]));
        }, starts);
    } else {
        // Out of first-row order the bands take every edge that reaches them.
        for (int k = 0; k <= bands; ++k) starts[k] = BandStart(scan.rows, bands, k);
    }
    size_t edges = 0;
    if (!sorted)
        for (const BevelEdge* e = scan.edges; e; e = e->next) ++edges;
    for (int k = 0; k < bands; ++k) {
        from[k].first = 4 * starts[k];
        most[k] = sorted ? counted.Most(4 * starts[k], 4 * starts[k + 1]) : edges;
    }
    bool ok = true;
    if (sorted) {
        ok = TakeBandEdges(scan.edges, counted, from, bands, carried);
    } else {
        ok = (*carried = AllocateArray<BevelEdge*>(1)) != nullptr;
        for (int k = 0; ok && k < bands; ++k) from[k] = BandEdges<BevelEdge>{from[k].first, *carried, 0, scan.edges};
    }
    counted.Release();
    return ok;
}

// Runs one member over the bevel in bands; false when the bands' memory can't be had (-108),
// with nothing written. *split is cleared when the bevel can't be split.
template <Kind K, BevelSide S>
bool RunBands(const BevelTarget& target, const Options& options, int bands, Scratch* scratch, bool* split) {
    using Pass = BevelPass<K, S>;
    const BevelScan& scan = *target.scan;
    const ComponentRaster& raster = *target.raster;
    uint32_t most = scan.segments ? scan.segments - 1 : 0;
    bool unique = true;
    if (!scan.segments && !NumbersUnique(scan.edges, &most, &unique)) return false;
    if (!unique) {
        *split = false;
        return false;
    }
    // Records of the bands and their passes in one block; the passes' profile rows need 16.
    const size_t bandBytes = sizeof(BandScan) * size_t(bands);
    const size_t passAt = (bandBytes + 15) & ~size_t(15);
    void* block = AllocateBlock(passAt + sizeof(Pass) * size_t(bands) + 16);
    if (!block) return false;
    int32_t starts[kMostThreads + 1];
    size_t capacity[kMostThreads];
    BandEdges<BevelEdge> from[kMostThreads];
    BevelEdge** carried = nullptr;
    if (!SplitBevelRows(scan, raster, bands, starts, from, &carried, capacity)) {
        DisposeBlock(&block);
        return false;
    }
    char* base = static_cast<char*>(block);
    BandScan* band = reinterpret_cast<BandScan*>(base);
    char* passes = base + passAt;
    passes += (16 - (reinterpret_cast<uintptr_t>(passes) & 15)) & 15;
    Pass* pass = reinterpret_cast<Pass*>(passes);
    int made = 0, ready = 0;
    bool ok = true;
    for (; made < bands; ++made) {
        BandScan& b = *new (&band[made]) BandScan();
        const int32_t r0 = starts[made], r1 = starts[made + 1];
        b.options = options;
        b.view = raster;
        b.view.height = uint16_t(r0 < raster.height ? (raster.height - r0 < r1 - r0 ? raster.height - r0 : r1 - r0) : 0);
        b.view.rows = raster.rows + (r0 < raster.height ? r0 : raster.height);
        if (options.layers && options.layerCount > 0) {
            b.layers = AllocateArray<BumpLayer>(size_t(options.layerCount));
            if (!b.layers) {
                ++made;
                ok = false;
                break;
            }
            memcpy(b.layers, options.layers, sizeof(BumpLayer) * size_t(options.layerCount));
            SkipBumpRows(b.layers, options.layerCount, r0);
            b.options.layers = b.layers;
        }
        b.target = BevelTarget{&scan, target.contour, target.zones, &b.view};
        if (!b.arrays.AllocateFor(capacity[made], Pass::kSamples, size_t(most) + 1)) {
            ++made;
            ok = false;
            break;
        }
    }
    for (; ok && ready < bands; ++ready) {
        Pass* p = new (&pass[ready]) Pass(band[ready].target, band[ready].options);
        p->StartAt(starts[ready]);
        if (!p->Allocate(scratch)) {
            p->~Pass();
            ok = false;
        }
    }
    if (ok) {
        auto work = [&](int k) {
            BandScan& b = band[k];
            SweepBevelRows(from[k].carried, from[k].carriedCount, from[k].pending, 4 * starts[k], 4 * starts[k + 1],
                           scan.columns, S, pass[k], b.arrays);
        };
        ForEachBand(bands, work);
    }
    Dispose(carried);
    for (int k = 0; k < ready; ++k) {
        pass[k].Release();
        pass[k].~Pass();
    }
    for (int k = 0; k < made; ++k) {
        band[k].Release();
        band[k].~BandScan();
    }
    DisposeBlock(&block);
    return ok;
}

template <Kind K, BevelSide S>
bool RunPass(const BevelTarget& target, const Options& options) {
    using Pass = BevelPass<K, S>;
    const BevelScan& scan = *target.scan;
    // The probe sees rows and strays of the whole bevel, in order: it gets the one band.
    int bands = gBevelRenderProbe ? 1 : BandCount(scan.rows, kMinBandRows);
    // With a scratch, the bands are as many as it holds working arrays for, and none takes
    // arrays of its own: the bevel's peak then stays that of the run without it, whatever
    // the thread count. One that holds none leaves one band with arrays of its own.
    Scratch scratch{target.scratch, target.scratchBytes};
    Scratch* lent = nullptr;
    if (target.scratch) {
        const size_t fit = target.scratchBytes / Pass::ScratchBytes(target);
        if (fit > 0) lent = &scratch;
        if (size_t(bands) > fit) bands = fit > 0 ? int(fit) : 1;
    }
    if (bands > 1) {
        bool split = true;
        const bool ok = RunBands<K, S>(target, options, bands, lent, &split);
        if (split) return ok;
        scratch = Scratch{target.scratch, target.scratchBytes};
    }
    Pass pass(target, options);
    if (!pass.Allocate(lent)) return false;
    // Fails only when the sweep's own arrays can't be had, before any row is swept.
    const bool ok = SweepBevel(scan.edges, scan.rows, scan.columns, S, pass);
    pass.Release();
    return ok;
}

Options Lit(const ShadeInputs& inputs, BumpLayer* layers = nullptr, int layerCount = 0) {
    Options o;
    o.inputs = &inputs;
    o.layers = layers;
    o.layerCount = layers ? layerCount : 0;
    return o;
}

Options Unlit(BumpLayer* layers, int layerCount, const ReflectionSampler* sampler, bool withColour,
              bool withOpacity) {
    Options o;
    o.layers = layers;
    o.layerCount = layers && sampler ? layerCount : 0;
    o.sampler = sampler;
    o.withColour = withColour;
    o.withOpacity = withOpacity;
    return o;
}

Options Channel(int byteIndex) {
    Options o;
    o.byteIndex = byteIndex;
    return o;
}

constexpr BevelSide kIn = BevelSide::kInner;
constexpr BevelSide kOut = BevelSide::kOuter;

}  // namespace

bool ShadeInnerBevel(const BevelTarget& target, const ShadeInputs& inputs) {
    return RunPass<Kind::kLit, kIn>(target, Lit(inputs));
}
bool ShadeOuterBevel(const BevelTarget& target, const ShadeInputs& inputs) {
    return RunPass<Kind::kLit, kOut>(target, Lit(inputs));
}
bool ShadeInnerBevelBumped(const BevelTarget& target, const ShadeInputs& inputs, BumpLayer* layers,
                           int layerCount) {
    return RunPass<Kind::kBumped, kIn>(target, Lit(inputs, layers, layerCount));
}
bool ShadeOuterBevelBumped(const BevelTarget& target, const ShadeInputs& inputs, BumpLayer* layers,
                           int layerCount) {
    return RunPass<Kind::kBumped, kOut>(target, Lit(inputs, layers, layerCount));
}
bool ShadeInnerBevelUnlit(const BevelTarget& target, BumpLayer* layers, int layerCount,
                          const ReflectionSampler* sampler, bool withColour, bool withOpacity) {
    return RunPass<Kind::kUnlit, kIn>(target, Unlit(layers, layerCount, sampler, withColour, withOpacity));
}
bool ShadeOuterBevelUnlit(const BevelTarget& target, BumpLayer* layers, int layerCount,
                          const ReflectionSampler* sampler, bool withColour, bool withOpacity) {
    return RunPass<Kind::kUnlit, kOut>(target, Unlit(layers, layerCount, sampler, withColour, withOpacity));
}
bool ShowInnerBevelChannel(const BevelTarget& target, int byteIndex) {
    return RunPass<Kind::kChannel, kIn>(target, Channel(byteIndex));
}
bool ShowOuterBevelChannel(const BevelTarget& target, int byteIndex) {
    return RunPass<Kind::kChannel, kOut>(target, Channel(byteIndex));
}
bool ShowInnerDistance(const BevelTarget& target) { return RunPass<Kind::kDistance, kIn>(target, Options{}); }
bool ShowOuterDistance(const BevelTarget& target) { return RunPass<Kind::kDistance, kOut>(target, Options{}); }
