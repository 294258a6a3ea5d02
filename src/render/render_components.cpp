#include "render/render_components.h"

#include <cstring>

#include <emmintrin.h>

#include "core/bands.h"
#include "core/exact_division.h"
#include "core/memory.h"
#include "core/session.h"
#include "geometry/raster.h"
#include "maps/image_list.h"
#include "render/bevel_renderers.h"
#include "render/bump_layer_list.h"
#include "render/contour_tables.h"
#include "render/main_face.h"
#include "style/style.h"

using hostapi::filterBadParameters;
using hostapi::memFullErr;

namespace {

// Render mode values of the style; 13..255 render as Normal.
enum RenderMode : uint8_t {
    kModeNormal = 0,
    kModeColor = 1,
    kModeReflection = 2,
    kModeOpacity = 3,
    kModeReflectivity = 6,
    kModeReflectionColor = 7,
    kModeOuterDistance = 8,
    kModeInnerDistance = 9,
    kModeReflectionColorOpaque = 10,
    kModeReflectionOpaque = 11,
    kModeColorOpaque = 12,
};

// The unlit modes' arguments: whether the reflection is sampled (when the style has an
// image), whether the material colour shows and whether opacity weights the alpha.
struct UnlitChoice {
    bool sampler, withColour, withOpacity;
};

bool UnlitMode(uint8_t mode, UnlitChoice& choice) {
    switch (mode) {
    case kModeColor: choice = {false, true, false}; return true;
    case kModeReflection: choice = {true, false, false}; return true;
    case kModeReflectionColor: choice = {true, true, false}; return true;
    case kModeReflectionColorOpaque: choice = {true, true, true}; return true;
    case kModeReflectionOpaque: choice = {true, false, true}; return true;
    case kModeColorOpaque: choice = {false, true, true}; return true;
    default: return false;
    }
}

bool IsChannelMode(uint8_t mode) { return mode >= kModeOpacity && mode <= kModeReflectivity; }

// Rows of a raster as a raster of their own, for a band: the renderers read only the rows
// and the size.
ComponentRaster RowsOf(const ComponentRaster& raster, int32_t first, int32_t end) {
    ComponentRaster view = raster;
    view.rows = raster.rows + first;
    view.height = uint16_t(end - first);
    return view;
}

constexpr int32_t kMinBandRows = 16;

void RenderMainRows(ComponentRaster& raster, uint8_t mode, const ShadeInputs& inputs, BumpLayer* layers,
                    int count) {
    UnlitChoice unlit;
    if (UnlitMode(mode, unlit)) {
        ShadeFaceUnlit(raster, layers, count, unlit.sampler ? ReflectionOf(inputs) : nullptr,
                       unlit.withColour, unlit.withOpacity);
    } else if (IsChannelMode(mode)) {
        ShowFaceChannel(raster, mode);
    } else if (mode == kModeOuterDistance || mode == kModeInnerDistance) {
        FillSolid(raster, kFillWhite);
    } else if (count > 0) {
        ShadeBumpedFace(raster, inputs, layers, count);
    } else {
        ShadeFlatFace(raster, inputs);
    }
}

// In bands of rows, each with its own copy of the bump layers moved to its first row. False
// (-108) when the copies can't be had, before any word is written.
bool RenderMain(ComponentRaster& raster, uint8_t mode, const ShadeInputs& inputs) {
    BumpLayer* layers = nullptr;
    const int count = BuildBumpLayers(kFlagMain, &layers);
    const int bands = BandCount(raster.height, kMinBandRows);
    const int walked = layers ? count : 0;
    BumpLayer* copies = nullptr;
    bool ok = true;
    if (bands > 1 && walked > 0) {
        copies = AllocateArray<BumpLayer>(size_t(walked) * size_t(bands));
        ok = copies != nullptr;
    }
    if (ok) {
        // Bands of about the same covered pixels.
        int32_t starts[kMostThreads + 1];
        SplitByWork(raster.height, bands, [&](int32_t y) { return uint64_t(RowPixels(raster, y)) + 1; }, starts);
        auto band = [&](int k) {
            const int32_t first = starts[k], end = starts[k + 1];
            ComponentRaster rows = RowsOf(raster, first, end);
            BumpLayer* own = layers;
            if (copies) {
                own = copies + size_t(k) * size_t(walked);
                memcpy(own, layers, sizeof(BumpLayer) * size_t(walked));
                SkipBumpRows(own, walked, first);
            }
            RenderMainRows(rows, mode, inputs, own, count);
        };
        ForEachBand(bands, band);
    }
    Dispose(copies);
    ReleaseBumpLayers(layers);
    ReleaseBevelScan();
    return ok;
}

// The member of the bevel's family that the mode selects; false when it ran out of memory.
bool RunBevelRenderer(Bevel bevel, uint8_t mode, const BevelTarget& target, const ShadeInputs& inputs,
                      BumpLayer* layers, int count) {
    const bool inner = bevel == kBevelInner;
    UnlitChoice unlit;
    if (UnlitMode(mode, unlit)) {
        const ReflectionSampler* sampler = unlit.sampler ? ReflectionOf(inputs) : nullptr;
        return inner ? ShadeInnerBevelUnlit(target, layers, count, sampler, unlit.withColour, unlit.withOpacity)
                     : ShadeOuterBevelUnlit(target, layers, count, sampler, unlit.withColour, unlit.withOpacity);
    }
    if (IsChannelMode(mode)) return inner ? ShowInnerBevelChannel(target, mode) : ShowOuterBevelChannel(target, mode);
    // Each distance mode shows its own bevel's ramp; the inner bevel is white beside the outer
    // ramp, and the outer bevel is left out beside the inner one.
    if (mode == kModeOuterDistance)
        return inner ? FillSolid(*target.raster, kFillWhite) : ShowOuterDistance(target);
    if (mode == kModeInnerDistance)
        return inner ? ShowInnerDistance(target) : FillSolid(*target.raster, kFillNothing);
    if (count > 0)
        return inner ? ShadeInnerBevelBumped(target, inputs, layers, count)
                     : ShadeOuterBevelBumped(target, inputs, layers, count);
    return inner ? ShadeInnerBevel(target, inputs) : ShadeOuterBevel(target, inputs);
}

bool RenderBevel(Bevel bevel, ComponentRaster& raster, const StyleParameters& style,
                 const ShadeInputs& inputs, uint8_t* scratch, size_t scratchBytes) {
    BevelScan scan{};
    if (!MakeBevelScan(bevel, scan) || Failed()) {
        if (!Failed()) SetResult(memFullErr);
        ReleaseBevelScan();
        return false;
    }
    const BevelRecord& record = style.bevels[bevel];
    ContourTable contour;
    ZoneTable zones;
    BuildContourTables(contour, zones, record.contourWord, record.depth, scan.zoneOffset);

    BumpLayer* layers = nullptr;
    const int count = BuildBumpLayers(bevel == kBevelInner ? kFlagInner : kFlagOuter, &layers);
    const BevelTarget target{&scan, &contour, &zones, &raster, scratch, scratchBytes};
    const bool ok = RunBevelRenderer(bevel, style.renderMode, target, inputs, layers, count);
    ReleaseBumpLayers(layers);
    ReleaseBevelScan();
    if (!ok) {
        SetResult(memFullErr);
        return false;
    }
    return true;
}

// The render buffer's planes as the composite sees them: plane 0 alpha, then the colour
// planes, each width x height bytes.
struct Planes {
    uint8_t* base;
    size_t size;  // bytes per plane
    int32_t width;
    int32_t colorCount;
    uint8_t* plane(int k) const { return base + size_t(k) * size; }
};

// One byte of each of 16 words, 0..255 in every 32-bit lane, as 16 bytes in order.
inline __m128i PackBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Adds the bytes of words [0, 16 k) into the four planes (bytes wrap, as uint8_t sums do) and
// returns 16 k, leaving the caller fewer than 16 words.
int AddWordBlocks(const uint32_t* words, int n, uint8_t* alpha, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const __m128i low = _mm_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i w[4];
        for (int k = 0; k < 4; ++k) w[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 4 * k));
        auto add = [&](uint8_t* plane, __m128i bytes) {
            __m128i* p = reinterpret_cast<__m128i*>(plane + i);
            _mm_storeu_si128(p, _mm_add_epi8(_mm_loadu_si128(p), bytes));
        };
        auto channel = [&](int shift) {
            __m128i b[4];
            for (int k = 0; k < 4; ++k) b[k] = _mm_and_si128(_mm_srli_epi32(w[k], shift), low);
            return PackBytes(b[0], b[1], b[2], b[3]);
        };
        add(alpha, channel(24));
        add(red, channel(16));
        add(green, channel(8));
        add(blue, channel(0));
    }
    return i;
}

// Adds every span pixel of render rows [first, end) to the planes (bytes wrap), and its
// coverage into coverage when given. A target that is not three colour planes gets the word's
// luminance in each.
void AddRaster(const ComponentRaster& raster, const Planes& planes, uint8_t* coverage, int32_t first,
               int32_t end) {
    const int colours = planes.colorCount;
    const int32_t j0 = first > raster.top ? first - raster.top : 0;
    const int32_t j1 = end - raster.top < raster.height ? end - raster.top : raster.height;
    for (int32_t j = j0; j < j1; ++j) {
        const size_t rowOffset = size_t(raster.top + j) * size_t(planes.width) + size_t(raster.left);
        for (Span* span = raster.rows[j]; span; span = NextSpan(span)) {
            if (span->start >= span->end) continue;
            const uint32_t* words = SpanWords(span);
            const int n = SpanLength(span);
            const size_t o = rowOffset + size_t(span->start);
            uint8_t* alpha = planes.plane(0) + o;
            if (colours == 3) {
                uint8_t* red = planes.plane(1) + o;
                uint8_t* green = planes.plane(2) + o;
                uint8_t* blue = planes.plane(3) + o;
                for (int i = AddWordBlocks(words, n, alpha, red, green, blue); i < n; ++i) {
                    const uint32_t w = words[i];
                    alpha[i] = uint8_t(alpha[i] + (w >> 24));
                    red[i] = uint8_t(red[i] + (w >> 16));
                    green[i] = uint8_t(green[i] + (w >> 8));
                    blue[i] = uint8_t(blue[i] + w);
                }
            } else {
                for (int i = 0; i < n; ++i) alpha[i] = uint8_t(alpha[i] + (words[i] >> 24));
                for (int i = 0; i < n; ++i) {
                    const uint32_t w = words[i];
                    const uint32_t red = (w >> 16) & 0xFF, green = (w >> 8) & 0xFF, blue = w & 0xFF;
                    // 0.30, 0.59, 0.11 in 24-bit fixed point; the weights add up to 2^24.
                    const uint8_t gray = uint8_t((red * 5033165u + green * 9898557u + blue * 1845494u) >> 24);
                    for (int k = 1; k <= colours; ++k) planes.plane(k)[o + size_t(i)] += gray;
                }
            }
            if (coverage) {
                uint8_t* cover = coverage + o;
                const uint8_t* record = SpanRecords(span) + kCoverageByte;
                for (int i = 0; i < n; ++i) cover[i] = uint8_t(cover[i] + record[size_t(i) * kPixelRecordSize]);
            }
        }
    }
}

// The working plane of the hard-edge and selection passes, kept for later calls; cleared only
// when asked.
uint8_t* SecondPlane(size_t size, bool clear) {
    if (!gSession->secondRenderBuffer) gSession->secondRenderBuffer = AllocateArray<uint8_t>(size);
    uint8_t* plane = gSession->secondRenderBuffer;
    if (plane && clear) memset(plane, 0, size);
    return plane;
}

// The bytes [from, to) of every plane.
template <class F>
void ForEachPlaneStretch(const Planes& planes, size_t from, size_t to, F f) {
    for (int p = 0; p <= planes.colorCount; ++p) f(planes.plane(p), from, to);
}

// A pixel covered by at least half of its samples (all components together) is shown at full
// coverage, v x 32 / k; any other is dropped. Sums above 32 (overlapping components) are
// scaled the same way, which keeps every byte within its range.
void HardenEdges(const Planes& planes, const uint8_t* coverage, const uint64_t* factor, size_t from, size_t to) {
    ForEachPlaneStretch(planes, from, to, [&](uint8_t* plane, size_t a, size_t b) {
        for (size_t o = a; o < b; ++o) plane[o] = uint8_t((uint64_t(plane[o]) * factor[coverage[o]]) >> 24);
    });
}

// The composite in bands of render rows: each band clears its rows, adds the rasters' rows in
// the same order as one pass would, and hardens them.
bool Composite(const Planes& planes, int32_t height, bool softEdges) {
    uint8_t* coverage = nullptr;
    if (!softEdges) {
        coverage = SecondPlane(planes.size, false);
        if (!coverage) {
            // The planes are cleared; the run must not take them for the style.
            memset(planes.base, 0, planes.size * size_t(planes.colorCount + 1));
            return false;
        }
    }
    uint64_t factor[256];
    for (uint32_t k = 0; k < 256; ++k) factor[k] = k >= 16 ? (uint64_t(1) << 29) / k : 0;
    const ComponentRaster* rasters[] = {gSession->mainRaster, gSession->innerRaster, gSession->outerRaster};
    const int bands = BandCount(height, kMinBandRows);
    auto band = [&](int k) {
        const int32_t first = BandStart(height, bands, k), end = BandStart(height, bands, k + 1);
        const size_t from = size_t(first) * size_t(planes.width), to = size_t(end) * size_t(planes.width);
        ForEachPlaneStretch(planes, from, to, [](uint8_t* plane, size_t a, size_t b) { memset(plane + a, 0, b - a); });
        if (coverage) memset(coverage + from, 0, to - from);
        for (const ComponentRaster* raster : rasters)
            if (raster) AddRaster(*raster, planes, coverage, first, end);
        if (coverage) HardenEdges(planes, coverage, factor, from, to);
    };
    ForEachBand(bands, band);
    return true;
}

bool DocumentHasSelection() {
    const hostapi::FilterRecord* fr = CurrentFilterRecord();
    return fr && fr->documentInfo && fr->documentInfo->selection;
}

// Outside the selection's bounds the selection reads as 0, so a selection that misses the
// render rectangle clears the whole buffer.
bool MaskBySelection(const Planes& planes, int32_t height, SelectionReader readSelection) {
    uint8_t* selection = SecondPlane(planes.size, true);
    if (!selection) return false;
    readSelection(selection);
    const int bands = BandCount(height, kMinBandRows);
    auto band = [&](int k) {
        const size_t from = size_t(BandStart(height, bands, k)) * size_t(planes.width);
        const size_t to = size_t(BandStart(height, bands, k + 1)) * size_t(planes.width);
        ForEachPlaneStretch(planes, from, to, [&](uint8_t* plane, size_t a, size_t b) {
            for (size_t o = a; o < b; ++o) plane[o] = uint8_t(Div255(uint32_t(plane[o]) * selection[o]));
        });
    };
    ForEachBand(bands, band);
    return true;
}

}  // namespace

bool RenderComponents(uint32_t componentFlags, SelectionReader readSelection) {
    Session& session = *gSession;
    const int32_t height = session.renderRect[2], width = session.renderRect[3];
    if (height <= 0 || width <= 0) return true;
    StyleParameters* style = Style();
    if (!style) {
        SetResult(filterBadParameters);
        return false;
    }

    ReflectionSampler reflection;
    const ImageEntry* image = style->reflectionImage;
    const bool hasReflection =
        image && MakeReflectionSampler(image->width, image->height, image->planes,
                                       (image->imageFlags & kImageColor) == 0, reflection);
    ShadeInputs inputs;
    PrepareShadeInputs(*style, hasReflection ? &reflection : nullptr, inputs);
    const uint8_t mode = style->renderMode;

    const Planes planes{session.renderBuffer, size_t(width) * size_t(height), width,
                        session.targetColorPlaneCount};
    if (session.mainRaster && (componentFlags & kFlagMain) && !RenderMain(*session.mainRaster, mode, inputs))
        return false;
    // The bevels' working arrays live in the render buffer, whose every byte the composite
    // clears and fills: the threads' bands then cost no memory beyond one band's. A bevel that
    // fails clears it, so that no working bytes are left there for a render.
    const size_t planeBytes = planes.base ? planes.size * size_t(planes.colorCount + 1) : 0;
    for (Bevel bevel : {kBevelInner, kBevelOuter}) {
        ComponentRaster* raster = bevel == kBevelInner ? session.innerRaster : session.outerRaster;
        if (!raster || !(componentFlags & (bevel == kBevelInner ? kFlagInner : kFlagOuter))) continue;
        if (!RenderBevel(bevel, *raster, *style, inputs, planes.base, planeBytes)) {
            if (planes.base) memset(planes.base, 0, planeBytes);
            return false;
        }
    }
    if (!Composite(planes, height, (style->flags & kFlagsSoftEdges) != 0)) return false;
    if (readSelection && DocumentHasSelection() && !MaskBySelection(planes, height, readSelection)) return false;
    return true;
}
