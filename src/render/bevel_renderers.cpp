// The ten bevel renderers: one pass per call that drives the bevel's coverage sweep, stores
// what every counted sample needs in the slot of its pixel, and turns each pixel row into
// output words once its fourth sample row has been swept.
#include "render/bevel_renderers.h"

#include <cmath>
#include <cstring>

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
        // Spans lie within the raster, the sweep's samples within the box; the dispatcher
        // makes both the same size, and the buffers hold either.
        columns_ = target.scan->columns > raster_.width ? target.scan->columns : raster_.width;
    }

    bool Allocate() {
        const size_t n = columns_ > 0 ? size_t(columns_) : 1;
        // Groups: counts_ holds the number of groups a pixel column has begun.
        counts_ = AllocateArray<uint8_t>(n);
        if (!counts_) return false;
        memset(counts_, 0, n);
        if constexpr (kGroups) {
            groups_ = AllocateArray<Group>(n * kSlots);
            if (!groups_) return Release(), false;
        } else {
            if constexpr (K == Kind::kDistance) {
                sums_ = AllocateArray<uint16_t>(n);
                if (!sums_) return Release(), false;
                memset(sums_, 0, n * sizeof(uint16_t));
            }
        }
        return true;
    }

    void Release() {
        Dispose(groups_);
        Dispose(counts_);
        Dispose(sums_);
    }

    // The sweep's visitor.
    void Band(int32_t, int32_t, int32_t) {}
    void Face(int32_t, int32_t, int32_t) {}

    // Columns [from, to) of one sample row, all won by one quad: every sample keeps its own
    // profile index (and for a curve quad its own direction), the rest is the quad's.
    void Run(int32_t, int32_t from, int32_t to, const QuadRun& r) {
        stored_ += to - from;
        if constexpr (kGroups) {
            if (r.quad->flags & kOutlineCurve)
                GroupRun<true>(from, to, r);
            else
                GroupRun<false>(from, to, r);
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
                sums_[c >> 3] = uint16_t(sums_[c >> 3] + (S == BevelSide::kInner ? 255 - t : t));
            });
        }
    }

    bool EndRow(int32_t row) {
        if ((row & 3) == 3) FinishPixelRow(row >> 2);
        return true;
    }

private:
    // Samples of one pixel on the same piece of surface, their normals summed in the order
    // the sweep meets them: sample row by sample row, left to right within each.
    struct Group {
        float x, y, z;
        uint32_t zone;
        uint32_t count;
    };

    template <bool kCurve>
    void GroupRun(int32_t from, int32_t to, const QuadRun& r) {
        const OutlineVertex* q = r.quad;
        const float qx = float(q->normalX), qy = float(q->normalY);
        const uint32_t segment = q->segmentNumber;
        const uint16_t* zoneOf = target_.zones->zone;
        const ContourEntry* entry = target_.contour->entry;
        // The group being added to, its sums held here while the pixel and the zone stay.
        Group* group = nullptr;
        int32_t groupPixel = -1;
        uint32_t groupZone = 0;
        Group sum{};
        ForEachQuadSample(r, from, to, kCurve, [&](int32_t c, int32_t value, int32_t angle) {
            const int t = ProfileIndex(value);
            float dx = qx, dy = qy;
            if constexpr (kCurve) {
                // The normal of a curve quad turns across it with the angle.
                const DirectionEntry& d = gDirectionTable[DirectionIndex(angle)];
                dx = d.cosine;
                dy = d.sine;
            }
            const ContourEntry& e = entry[t];
            const float x = dx * e.horizontal, y = dy * e.horizontal, z = e.vertical;
            const uint32_t zone = ZoneIdentifier(zoneOf[t], segment);
            if (c >> 3 != groupPixel || zone != groupZone) {
                if (group) *group = sum;
                groupPixel = c >> 3;
                groupZone = zone;
                group = Find(groupPixel, zone);
                if (!group) {
                    sum = Group{x, y, z, zone, 1};
                    group = Begin(groupPixel);
                    return;
                }
                sum = *group;
            }
            sum.x += x;
            sum.y += y;
            sum.z += z;
            ++sum.count;
        });
        if (group) *group = sum;
    }

    // The pixel's group of the zone, or none yet.
    Group* Find(int32_t pixel, uint32_t zone) {
        Group* group = groups_ + size_t(pixel) * kSlots;
        for (int k = 0, n = counts_[pixel]; k < n; ++k)
            if (group[k].zone == zone) return group + k;
        return nullptr;
    }
    Group* Begin(int32_t pixel) { return groups_ + size_t(pixel) * kSlots + counts_[pixel]++; }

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

    uint32_t ShadePixel(int32_t j, int32_t x, const uint8_t* m) {
        int32_t samples = 0, groups = 0;
        uint32_t word;
        if constexpr (kGroups) {
            Group* group = groups_ + size_t(x) * kSlots;
            const int begun = counts_[x];
            counts_[x] = 0;
            // 32 × 255 is the largest sum, so 16 bits would do; 32 cost nothing more.
            uint32_t red = 0, green = 0, blue = 0, alpha = 0;
            for (int k = 0; k < begun; ++k) {
                const float sx = group[k].x, sy = group[k].y, sz = group[k].z;
                const int32_t count = int32_t(group[k].count);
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
                    c = ShadeLit(m, nrm, *options_.inputs);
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
            word = (alpha >> 5) << 24 | (red >> 5) << 16 | (green >> 5) << 8 | (blue >> 5);
        } else {
            samples = counts_[x];
            counts_[x] = 0;
            if constexpr (K == Kind::kChannel) {
                const uint32_t g = (uint32_t(samples) * m[options_.byteIndex]) >> 5;
                word = ((uint32_t(samples) * 255) >> 5) << 24 | g << 16 | g << 8 | g;
            } else {
                // White at the ramp's own alpha, premultiplied.
                const uint32_t g = uint32_t(sums_[x]) >> 5;
                sums_[x] = 0;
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
                const Group* group = groups_ + size_t(x) * kSlots;
                for (int k = 0; k < counts_[x]; ++k) n += int32_t(group[k].count);
                counts_[x] = 0;
            } else {
                n = counts_[x];
                counts_[x] = 0;
                if constexpr (K == Kind::kDistance) sums_[x] = 0;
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
    Group* groups_ = nullptr;
    uint8_t* counts_ = nullptr;
    uint16_t* sums_ = nullptr;
    int64_t stored_ = 0, consumed_ = 0;
};

template <Kind K, BevelSide S>
bool RunPass(const BevelTarget& target, const Options& options) {
    BevelPass<K, S> pass(target, options);
    if (!pass.Allocate()) return false;
    const BevelScan& scan = *target.scan;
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
