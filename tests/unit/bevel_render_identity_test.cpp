// Pixel identity of the bevel renderers: every member the render modes select, with and
// without bump layers, on shapes with corners, curves, counters, thin strokes, rings and
// contours drawn the other way round, for every join and both bevels. Each case hashes the
// raster's coverage and every output word; the table holds the hashes of a reviewed build,
// so any change of a single sample or pixel shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "bevel_render_fixture.h"
#include "render/bump_layers.h"
#include "render/shading.h"

namespace {

using namespace bevel_fixture;

struct NamedShape {
    const char* name;
    Shape shape;
};

// A letter-like outline drawn against the usual direction: polygons and circles reversed.
void Flipped(ShapeBuilder& b) {
    auto reversed = [&](std::vector<Pt> p) {
        b.Polygon(std::vector<Pt>(p.rbegin(), p.rend()));
    };
    reversed({{40, 40}, {200, 40}, {200, 90}, {90, 90}, {90, 200}, {40, 200}});
    const Pt c{300, 300};
    const double r = 110, k = 0.5522847498 * r;  // a circle the other way round
    b.MoveTo({c.x + r, c.y});
    b.CurveTo({c.x + r, c.y - k}, {c.x + k, c.y - r}, {c.x, c.y - r});
    b.CurveTo({c.x - k, c.y - r}, {c.x - r, c.y - k}, {c.x - r, c.y});
    b.CurveTo({c.x - r, c.y + k}, {c.x - k, c.y + r}, {c.x, c.y + r});
    b.CurveTo({c.x + k, c.y + r}, {c.x + r, c.y + k}, {c.x + r, c.y});
    b.Close();
    b.Circle(c, 50);  // a counter drawn the usual way inside it
    reversed({{360, 60}, {470, 80}, {380, 180}});
}

std::vector<NamedShape> Shapes() {
    std::vector<Pt> star;
    for (int k = 0; k < 5; ++k) {
        const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        star.push_back({256 + 150 * std::cos(a), 256 + 150 * std::sin(a)});
    }
    return {
        {"text", [](ShapeBuilder& b) { bevelshapes::TextLike(b, 20, 40, 140); }},
        {"thin", [](ShapeBuilder& b) { bevelshapes::BuildShape("thin", b); }},
        {"ring", [](ShapeBuilder& b) { bevelshapes::BuildShape("ring", b); }},
        {"square", [](ShapeBuilder& b) { b.Rect(100.4, 100.7, 200.2, 230.9); }},
        {"spike", [](ShapeBuilder& b) { b.Polygon({{30, 60}, {430, 120}, {30, 80.5}}); }},
        {"star", [star](ShapeBuilder& b) { b.Polygon(star); }},
        {"flipped", Flipped},
    };
}

// FNV-1a over 32-bit words.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void Add(uint32_t w) {
        for (int k = 0; k < 4; ++k) {
            h ^= (w >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

// A material that changes from pixel to pixel, so every byte a member reads matters.
void VariedMaterial(ComponentRaster& raster) {
    for (int j = 0; j < raster.height; ++j)
        for (Span* s = raster.rows[j]; s; s = s->next)
            for (int i = 0; i < SpanLength(s); ++i) {
                uint8_t* m = PixelRecord(s, i);
                const uint32_t x = uint32_t(s->start + i) * 2654435761u ^ uint32_t(j) * 40503u;
                for (int b = 0; b < 7; ++b) m[b] = uint8_t((x >> (3 * b)) ^ (b * 37 + j));
                m[kPixelOpacity] |= 0x80;
            }
}

constexpr int kPlane = 16;

struct IdentityTest : BevelRenderTest {
    uint8_t heights[kPlane * kPlane];
    uint8_t modulation[kPlane * kPlane];
    uint8_t image[3 * 5 * 3];
    ReflectionSampler sampler{};
    BumpLayer layers[2]{};

    void Prepare() {
        for (int k = 0; k < kPlane * kPlane; ++k) {
            heights[k] = uint8_t((k * 97) ^ (k >> 3) * 31);
            modulation[k] = uint8_t(255 - k);
        }
        for (int k = 0; k < int(sizeof image); ++k) image[k] = uint8_t(k * 53 + 11);
        ASSERT_TRUE(MakeReflectionSampler(5, 3, image, false, sampler));
        const float d[3][3] = {{-0.5f, -0.5f, 0.7f}, {0.6f, -0.2f, 0.8f}, {0.0f, 0.7f, 0.7f}};
        for (int i = 0; i < 3; ++i) {
            SetLightDirection(style->lights[i], d[i][0], d[i][1], d[i][2]);
            style->lights[i].colorWord = 0xC0A080;
            style->lights[i].colorFactors[0] = 0.75f;
            style->lights[i].colorFactors[1] = 0.6f;
            style->lights[i].colorFactors[2] = 0.5f;
        }
        style->ambientRed = 40;
        style->ambientGreen = 60;
        style->ambientBlue = 80;
    }
    // Layers back at their start, as the dispatcher makes them for every render.
    void ResetLayers() {
        for (int i = 0; i < 2; ++i) {
            BumpLayer& l = layers[i];
            l = BumpLayer{};
            l.invert = i;
            l.cosAngle = i ? 0.6f : 1.0f;
            l.sinAngle = i ? 0.8f : 0.0f;
            l.colStepCol = i ? 98304 : 65536;
            l.colStepRow = i ? 13107 : 0;
            l.rowStepRow = i ? 52429 : 65536;
            l.rowStepCol = i ? -6554 : 0;
            l.amount = (i ? 90.0f : 200.0f) / 65025.0f;
            l.width = l.height = kPlane;
            l.heightPlane = heights;
            l.modulationPlane = i ? modulation : nullptr;
        }
    }
};

// A member as a render mode selects it (13 and up render as mode 0), with or without layers.
bool RunMode(IdentityTest& t, Bevel bevel, int mode, bool bumped, const BevelTarget& target,
             const ShadeInputs& inputs) {
    const bool inner = bevel == kBevelInner;
    BumpLayer* layers = bumped ? t.layers : nullptr;
    const int count = bumped ? 2 : 0;
    struct Unlit {
        int mode;
        bool sampler, colour, opacity;
    } unlit[] = {{1, false, true, false}, {2, true, false, false}, {7, true, true, false},
                 {10, true, true, true},  {11, true, false, true}, {12, false, true, true}};
    for (const Unlit& u : unlit)
        if (u.mode == mode) {
            const ReflectionSampler* s = u.sampler ? &t.sampler : nullptr;
            return inner ? ShadeInnerBevelUnlit(target, layers, count, s, u.colour, u.opacity)
                         : ShadeOuterBevelUnlit(target, layers, count, s, u.colour, u.opacity);
        }
    if (mode >= 3 && mode <= 6)
        return inner ? ShowInnerBevelChannel(target, mode) : ShowOuterBevelChannel(target, mode);
    if (mode == 8 || mode == 9) return inner ? ShowInnerDistance(target) : ShowOuterDistance(target);
    if (bumped)
        return inner ? ShadeInnerBevelBumped(target, inputs, layers, count)
                     : ShadeOuterBevelBumped(target, inputs, layers, count);
    return inner ? ShadeInnerBevel(target, inputs) : ShadeOuterBevel(target, inputs);
}

// The hashes of the build the renderers were checked against, by shape, then join (round,
// bevel, miter), then inner and outer.
const uint64_t kExpected[][3][2] = {
    {{0xAC87D6945C1764B0ull, 0xE713A09AE4789327ull}, {0x45BAE231057DFE69ull, 0x7B784E290630E7B5ull}, {0xFD8843A25FFEDA85ull, 0x14247492A193333Aull}},  // text
    {{0x3D71298E516D27A0ull, 0x146F6E93E1BEBF3Eull}, {0x9E3446A513DBF1C4ull, 0x1BE25A80987C3CD9ull}, {0x3D71298E516D27A0ull, 0xCA227D6ABA9A782Aull}},  // thin
    {{0xADAD91E9E9930A5Bull, 0x81D69EFD61AA1396ull}, {0x6D3032FF952A98D3ull, 0x23838ED5A337FF4Dull}, {0xDF529C53DD05E626ull, 0x6F848E0F775CCA38ull}},  // ring
    {{0x4E6DD79FE7F03A25ull, 0xB005CDEDBD704E13ull}, {0x7A15ACC166435A4Bull, 0x84A80C89AFE271E7ull}, {0x4E6DD79FE7F03A25ull, 0x348E821C834E5394ull}},  // square
    {{0xD27A12FE54C3F5C6ull, 0xE615FDB95AD95EA5ull}, {0x37680073F70B5B12ull, 0xB396A1D567861E7Aull}, {0xD27A12FE54C3F5C6ull, 0x6B5B25450C6B97B4ull}},  // spike
    {{0x37D63E4C24F0D88Aull, 0x2954DAFA82245FCEull}, {0xF7EA433B882FA99Cull, 0x3D0FD7E36B16279Aull}, {0x37D63E4C24F0D88Aull, 0x2B24D00CE7371512ull}},  // star
    {{0xE886EA5D6F31482Bull, 0x880A82AF6DADE854ull}, {0xD9DBCACAF594EEF8ull, 0xE0165D2C22B725CAull}, {0x7DCF95565A8A91F8ull, 0xB4EEDC62CB98CDC9ull}},  // flipped
};

TEST_F(IdentityTest, EveryMemberRendersTheSamePixels) {
    Prepare();
    gBevelRenderProbe = nullptr;  // the probe's maps would only slow the cases down
    const uint16_t joins[3] = {0x000, 0x100, 0x200};
    const uint16_t contours[2] = {2, 5};  // a zoned ridge, and another shape of contour
    const std::vector<NamedShape> shapes = Shapes();
    const bool record = std::getenv("QB_RECORD_IDENTITY") != nullptr;
    std::string table;
    for (size_t s = 0; s < shapes.size(); ++s) {
        ReleaseAll();
        Document(512, 512);
        Outlines(shapes[s].shape);
        table += "    {";
        for (int j = 0; j < 3; ++j) {
            table += "{";
            for (Bevel bevel : {kBevelInner, kBevelOuter}) {
                Hash hash;
                const uint16_t size = bevel == kBevelInner ? 13 : 21;
                const uint16_t word = uint16_t(joins[j] | contours[(s + j) & 1]);
                ComponentRaster* raster = Build(bevel, size, word, 5);
                ASSERT_NE(raster, nullptr);
                VariedMaterial(*raster);
                for (int y = 0; y < raster->height; ++y)
                    for (Span* sp = raster->rows[y]; sp; sp = sp->next) {
                        hash.Add(uint32_t(y) << 16 | uint16_t(sp->start));
                        for (int i = 0; i < SpanLength(sp); ++i) hash.Add(PixelRecord(sp, i)[kCoverageByte]);
                    }
                ShadeInputs inputs{};
                PrepareShadeInputs(*style, &sampler, inputs);
                for (int mode = 0; mode <= 12; ++mode)
                    for (bool bumped : {false, true}) {
                        // Layers change only the lit members and the unlit ones that sample.
                        if (bumped && !(mode == 0 || mode == 2 || mode == 7 || mode == 10 || mode == 11)) continue;
                        ResetLayers();
                        Words(*raster, 0xDEADBEEF);
                        ASSERT_TRUE(Render(bevel, [&](const BevelTarget& t) {
                            return RunMode(*this, bevel, mode, bumped, t, inputs);
                        }));
                        for (int y = 0; y < raster->height; ++y)
                            for (Span* sp = raster->rows[y]; sp; sp = sp->next)
                                for (int i = 0; i < SpanLength(sp); ++i) hash.Add(SpanWords(sp)[i]);
                    }
                char text[40];
                snprintf(text, sizeof text, "0x%016llXull%s", (unsigned long long)hash.h,
                         bevel == kBevelInner ? ", " : "");
                table += text;
                if (!record) {
                    EXPECT_EQ(hash.h, kExpected[s][j][bevel == kBevelInner ? 0 : 1])
                        << shapes[s].name << " join " << j << (bevel == kBevelInner ? " inner" : " outer");
                }
            }
            table += j < 2 ? "}, " : "}";
        }
        table += "},  // " + std::string(shapes[s].name) + "\n";
    }
    if (record) printf("%s", table.c_str());
}

}  // namespace
