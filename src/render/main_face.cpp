/*
 * Colours the pixels of a component raster whose surface is flat, writing one output word per span
 * pixel. Every renderer here hands a per-pixel function to one shared walker, which reads the
 * pixel records, stores the returned words and keeps the bump layers' positions in step. Where no
 * layer tilts the normal, the lit and unlit renderers wrap their function in a one-entry cache,
 * because the word then depends on the record alone. Layers carry their position from pixel to
 * pixel and row to row, so a walk must start with them at the raster's first row and leaves them
 * advanced by its height.
 */
#include "render/main_face.h"

#include <algorithm>
#include <cstring>

#include "geometry/raster.h"

namespace {

// Visits every pixel of every span row by row, handing the pixel record and the word to set;
// with layers, walks their positions along (span start, each pixel, each row, rows without
// spans too).
template <class PixelFn>
void ForEachPixel(ComponentRaster& raster, BumpLayer* layers, int layerCount, PixelFn&& shade) {
    // With a count of zero the stepping calls below have no layer to touch, so null layers are
    // fine.
    if (!layers) layerCount = 0;
    for (int j = 0; j < raster.height; ++j) {
        for (Span* span = raster.rows[j]; span; span = NextSpan(span)) {
            if (span->start >= span->end) continue;
            uint32_t* words = SpanWords(span);
            StartBumpSpan(layers, layerCount, span->start);
            const int n = SpanLength(span);
            for (int i = 0; i < n; ++i) {
                words[i] = shade(PixelRecord(span, i));
                StepBumpPixel(layers, layerCount);
            }
        }
        // Runs even when the row had no spans; otherwise the layers would lag a row behind and the
        // relief would shift from there down.
        NextBumpRow(layers, layerCount);
    }
}

// A pixel's word when it follows from its record alone: equal records (the interior of a face
// of one material above all) get the word of the last one worked out.
template <class WordFn>
struct ByRecord {
    // Must give the same result for equal records, so it may not depend on position, as a bumped
    // normal does.
    WordFn word;
    uint64_t last = 0;
    uint32_t lastWord = 0;
    // Needed because a first record of eight zero bytes would match the initial key and return a
    // word that was never computed.
    bool have = false;
    uint32_t operator()(const uint8_t* p) {
        uint64_t key;
        memcpy(&key, p, sizeof key);
        if (!have || key != last) {
            lastWord = word(p);
            last = key;
            have = true;
        }
        return lastWord;
    }
};
template <class WordFn>
ByRecord<WordFn> CachedByRecord(WordFn word) {
    return ByRecord<WordFn>{word};
}

uint32_t Alpha(const uint8_t* pixel, uint32_t weight) {
    // Full coverage is 32, so the shift by 5 divides by it: coverage 16 with weight 255 gives 4080
    // >> 5 = 127, and coverage 32 gives back 255.
    return uint16_t((uint32_t(pixel[kCoverageByte]) * weight) >> 5);
}

ShadeColor Clamped(ShadeColor c) {
    return ShadeColor{std::min(c.red, 1.0f), std::min(c.green, 1.0f), std::min(c.blue, 1.0f)};
}

// The lit model's terms at the normal (0, 0, 1): per light only the z components remain.
struct FlatLight {
    // The division brings material bytes to the 0..1 scale: L.z 0.5 on a byte of 200 contributes
    // about 0.39 before the light's colour.
    float diffuse;    // L.z / 255
    float highlight;  // H.z
    const float* color;
};

}  // namespace

bool ShadeFlatFace(ComponentRaster& raster, const ShadeInputs& inputs) {
    FlatLight lights[3];
    // The local array holds three lights; later ones are ignored.
    const int count = std::min(inputs.lightCount, 3);
    for (int i = 0; i < count; ++i) {
        const ActiveLight& l = inputs.lights[i];
        lights[i] = FlatLight{l.direction[2] / 255.0f, l.halfVector[2], l.color};
    }
    const ReflectionSampler* sampler = ReflectionOf(inputs);
    float centre[3] = {0, 0, 0};
    if (sampler) {
        // An untilted normal has x and y of 0, so a single lookup serves the whole face.
        const ReflectionColor r = SampleReflection(*sampler, 0.0f, 0.0f);
        centre[0] = float(r.red);
        centre[1] = float(r.green);
        centre[2] = float(r.blue);
    }

    static_assert(kPixelRecordSize == sizeof(uint64_t), "a record is one 64-bit key");
    ForEachPixel(raster, nullptr, 0, CachedByRecord([&](const uint8_t* p) {
        const float m[3] = {float(p[kPixelRed]), float(p[kPixelGreen]), float(p[kPixelBlue])};
        float c[3] = {m[0] * inputs.ambient[0], m[1] * inputs.ambient[1], m[2] * inputs.ambient[2]};
        const float strength = float(p[kPixelStrength]) / 255.0f;
        const int exponent = p[kPixelShininess] + 1;
        for (int i = 0; i < count; ++i) {
            const FlatLight& l = lights[i];
            // A highlight component of zero or less adds nothing, and the power is not evaluated.
            const float s = l.highlight > 0.0f ? strength * HighlightPower(l.highlight, exponent) : 0.0f;
            if (l.diffuse > 0.0f) {
                for (int k = 0; k < 3; ++k) c[k] += (l.diffuse * m[k] + s) * l.color[k];
            } else if (l.highlight > 0.0f) {
                for (int k = 0; k < 3; ++k) c[k] += s * l.color[k];
            }
        }
        if (sampler && p[kPixelReflectivity] != 0) {
            // 65025 is 255 * 255: one factor for the reflectivity byte, one for the sampled
            // colour, so 255 in both adds 1.0.
            const float r = float(p[kPixelReflectivity]) / 65025.0f;
            for (int k = 0; k < 3; ++k) c[k] += r * centre[k];
        }
        return PackWord(Clamped(ShadeColor{c[0], c[1], c[2]}), Alpha(p, p[kPixelOpacity]));
    }));
    return true;
}

bool ShadeBumpedFace(ComponentRaster& raster, const ShadeInputs& inputs, BumpLayer* layers,
                     int layerCount) {
    ForEachPixel(raster, layers, layerCount, [&](const uint8_t* p) {
        // Starts upright for each pixel, since the layers tilt it in place.
        SurfaceNormal n{0.0f, 0.0f, 1.0f};
        PerturbNormal(n, layers, layerCount);
        return PackWord(ShadeLit(p, n, inputs), Alpha(p, p[kPixelOpacity]));
    });
    return true;
}

bool ShadeFaceUnlit(ComponentRaster& raster, BumpLayer* layers, int layerCount,
                    const ReflectionSampler* sampler, bool withColour, bool withOpacity) {
    // Without a sampler the layers tilt nothing that is used, so they are not walked.
    if (!sampler || !layers) layerCount = 0;
    auto word = [&](const uint8_t* p) {
        SurfaceNormal n{0.0f, 0.0f, 1.0f};
        // The tilt only affects the reflection, so a pixel with reflectivity 0 skips it; the
        // walker still steps the layers.
        if (sampler && p[kPixelReflectivity] != 0) PerturbNormal(n, layers, layerCount);
        const uint32_t weight = withOpacity ? p[kPixelOpacity] : 255;
        return PackWord(ShadeFlat(p, withColour, sampler, n), Alpha(p, weight));
    };
    // Untilted, the word follows from the record alone.
    if (layerCount > 0)
        ForEachPixel(raster, layers, layerCount, word);
    else
        ForEachPixel(raster, nullptr, 0, CachedByRecord(word));
    return true;
}

bool ShowFaceChannel(ComponentRaster& raster, int byteIndex) {
    ForEachPixel(raster, nullptr, 0, [&](const uint8_t* p) {
        const uint32_t k = p[kCoverageByte];
        // Gray is scaled by coverage like the alpha: byte 200 at coverage 16 gives gray 100 and
        // alpha 127.
        const uint32_t g = (uint32_t(p[byteIndex]) * k) >> 5;
        return ((k * 255) >> 5) << 24 | g << 16 | g << 8 | g;
    });
    return true;
}

bool FillSolid(ComponentRaster& raster, uint32_t fill) {
    ForEachPixel(raster, nullptr, 0, [&](const uint8_t* p) {
        const uint32_t k = p[kCoverageByte];
        // The top byte of the fill is its alpha. The colour bytes are scaled by coverage only, not
        // by that alpha: 0x80FF0000 at coverage 16 gives alpha 64 and red 127.
        const uint32_t a = k * (fill >> 24) / 32;
        const uint32_t r = (k * ((fill >> 16) & 0xFF)) >> 5;
        const uint32_t g = (k * ((fill >> 8) & 0xFF)) >> 5;
        const uint32_t b = (k * (fill & 0xFF)) >> 5;
        return a << 24 | r << 16 | g << 8 | b;
    });
    return true;
}
