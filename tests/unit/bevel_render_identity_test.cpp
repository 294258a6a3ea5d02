// Pixel identity of the bevel renderers: every member the render modes select, with and
// without bump layers, on shapes with corners, curves, counters, thin strokes, rings and
// contours drawn the other way round, for every join and both bevels. Each case hashes the
// raster's coverage and every output word; the table holds the hashes of a reviewed build,
// so any change of a single sample or pixel shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "bevel_render_fixture.h"
#include "core/bands.h"
#include "core/session.h"
#include "geometry/build_rasters.h"
#include "host/pixels.h"
#include "render/bump_layers.h"
#include "render/main_face.h"
#include "render/render_components.h"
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

// A raster's rectangle, and every span's row, start and pixel coverages.
void AddCoverage(Hash& hash, const ComponentRaster& raster) {
    hash.Add(uint32_t(uint16_t(raster.left)) << 16 | uint16_t(raster.top));
    hash.Add(uint32_t(raster.width) << 16 | raster.height);
    for (int y = 0; y < raster.height; ++y)
        for (Span* sp = raster.rows[y]; sp; sp = NextSpan(sp)) {
            hash.Add(uint32_t(y) << 16 | uint16_t(sp->start));
            hash.Add(uint32_t(uint16_t(sp->end)));
            for (int i = 0; i < SpanLength(sp); ++i) hash.Add(PixelRecord(sp, i)[kCoverageByte]);
        }
}

void AddWords(Hash& hash, const ComponentRaster& raster) {
    for (int y = 0; y < raster.height; ++y)
        for (Span* sp = raster.rows[y]; sp; sp = NextSpan(sp))
            for (int i = 0; i < SpanLength(sp); ++i) hash.Add(SpanWords(sp)[i]);
}

// A table of hashes as source text, for recording.
std::string Hex(uint64_t h) {
    char text[24];
    snprintf(text, sizeof text, "0x%016llXull", (unsigned long long)h);
    return text;
}

// A material that changes from pixel to pixel, so every byte a member reads matters.
void VariedMaterial(ComponentRaster& raster) {
    for (int j = 0; j < raster.height; ++j)
        for (Span* s = raster.rows[j]; s; s = NextSpan(s))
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
    static bool Recording() { return std::getenv("QB_RECORD_IDENTITY") != nullptr; }
    // Resolves every shape in turn in a 512 × 512 document and has each(shape, name, row) add
    // that shape's hashes to its row of the table, which is printed when recording.
    template <class Each>
    void ForEachShape(Each&& each) {
        Prepare();
        gBevelRenderProbe = nullptr;  // the probe's maps would only slow the cases down
        const std::vector<NamedShape> shapes = Shapes();
        std::string table;
        for (size_t s = 0; s < shapes.size(); ++s) {
            ReleaseAll();
            Document(512, 512);
            Outlines(shapes[s].shape);
            std::string row;
            each(s, shapes[s].name, row);
            table += "    {" + row + "},  // " + shapes[s].name + "\n";
        }
        if (Recording()) printf("%s", table.c_str());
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
    const uint16_t joins[3] = {0x000, 0x100, 0x200};
    const uint16_t contours[2] = {2, 5};  // a zoned ridge, and another shape of contour
    const bool record = Recording();
    ForEachShape([&](size_t s, const char* name, std::string& table) {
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
                    for (Span* sp = raster->rows[y]; sp; sp = NextSpan(sp)) {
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
                            for (Span* sp = raster->rows[y]; sp; sp = NextSpan(sp))
                                for (int i = 0; i < SpanLength(sp); ++i) hash.Add(SpanWords(sp)[i]);
                    }
                char text[40];
                snprintf(text, sizeof text, "0x%016llXull%s", (unsigned long long)hash.h,
                         bevel == kBevelInner ? ", " : "");
                table += text;
                if (!record) {
                    EXPECT_EQ(hash.h, kExpected[s][j][bevel == kBevelInner ? 0 : 1])
                        << name << " join " << j << (bevel == kBevelInner ? " inner" : " outer");
                }
            }
            table += j < 2 ? "}, " : "}";
        }
    });
}

// The hashes of the main face's coverage and of every member's words on it, by shape, for
// the face alone, then the face beside an inner bevel of 13 with round and miter joins.
const uint64_t kMainFaceExpected[][3] = {
    {0x2A3093C081BA1609ull, 0xEDE76CAF8D0D6524ull, 0x28C7A0E84B9BBCD3ull},  // text
    {0x4558C06FAE8D64ADull, 0xC6848797D6872E13ull, 0xC6848797D6872E13ull},  // thin
    {0x60C63208B34FE680ull, 0xD4EE927157BE67BCull, 0xD4EE927157BE67BCull},  // ring
    {0x7C09A8C2581096B7ull, 0xE409CF06F390CD74ull, 0xE409CF06F390CD74ull},  // square
    {0x8C9A9F19DB01052Aull, 0x7A8B38D43C6ADA81ull, 0x7A8B38D43C6ADA81ull},  // spike
    {0xD40BBEB4AC7A14AAull, 0x3E15C5DF1DF6830Bull, 0x3E15C5DF1DF6830Bull},  // star
    {0x85699588F969525Eull, 0x580686599C9116D1ull, 0xD19F57DEEEB29E60ull},  // flipped
};

// Every member of the main face, with and without layers where they walk them.
void RenderEveryFaceMember(IdentityTest& t, ComponentRaster& raster, Hash& hash) {
    ShadeInputs inputs{};
    PrepareShadeInputs(*t.style, &t.sampler, inputs);
    auto run = [&](auto member) {
        t.ResetLayers();
        t.Words(raster, 0xDEADBEEF);
        ASSERT_TRUE(member());
        AddWords(hash, raster);
    };
    run([&] { return ShadeFlatFace(raster, inputs); });
    PrepareShadeInputs(*t.style, nullptr, inputs);
    run([&] { return ShadeFlatFace(raster, inputs); });
    PrepareShadeInputs(*t.style, &t.sampler, inputs);
    run([&] { return ShadeBumpedFace(raster, inputs, t.layers, 2); });
    for (bool sampled : {false, true})
        for (bool colour : {false, true})
            for (bool opacity : {false, true})
                for (bool bumped : {false, true})
                    run([&] {
                        return ShadeFaceUnlit(raster, bumped ? t.layers : nullptr, bumped ? 2 : 0,
                                              sampled ? &t.sampler : nullptr, colour, opacity);
                    });
    for (int channel = 3; channel <= 6; ++channel) run([&] { return ShowFaceChannel(raster, channel); });
    run([&] { return FillSolid(raster, kFillWhite); });
    run([&] { return FillSolid(raster, kFillNothing); });
    run([&] { return FillSolid(raster, 0x80C04020u); });
}

TEST_F(IdentityTest, MainFaceBuildsAndRendersTheSamePixels) {
    ForEachShape([&](size_t s, const char* name, std::string& row) {
        for (int k = 0; k < 3; ++k) {
            Hash hash;
            if (k == 0) {
                ASSERT_TRUE(BuildMainFace());
            } else {
                style->bevels[kBevelInner] = BevelRecord{13, 100, uint16_t(k == 1 ? 0x002 : 0x205), 5};
                ASSERT_TRUE(BuildInner());
            }
            ComponentRaster* raster = host.session().mainRaster;
            ASSERT_NE(raster, nullptr);
            AddCoverage(hash, *raster);
            VariedMaterial(*raster);
            RenderEveryFaceMember(*this, *raster, hash);
            row += Hex(hash.h) + (k < 2 ? ", " : "");
            if (!Recording()) {
                EXPECT_EQ(hash.h, kMainFaceExpected[s][k]) << name << " case " << k;
            }
        }
    });
}

// The selection the composite tests mask by: a ramp that crosses every value.
int RampSelection(uint8_t* plane) {
    const int32_t* rr = gSession->renderRect;
    for (int32_t y = 0; y < rr[2]; ++y)
        for (int32_t x = 0; x < rr[3]; ++x)
            plane[size_t(y) * size_t(rr[3]) + size_t(x)] = uint8_t(x * 7 + y * 3);
    return 1;
}

// The hashes of the render buffer after one render of every component, by shape, then for
// three and one colour planes, soft and hard edges, without and with a selection.
const uint64_t kCompositeExpected[][8] = {
    {0x48D0F04C14056E76ull, 0x61A0419396B79B71ull, 0x4C284BD444449CE4ull, 0x26A0AD3260F46536ull, 0x55EF33AD1094D31Aull, 0xA430441923185C36ull, 0xF980EF1A5E3DF2C9ull, 0xE1558325EEFE1D05ull},  // text
    {0xF05FB9CE6FAC73D0ull, 0x8CA34DC82D9ACD4Dull, 0x0BBF7A363DB6E0D0ull, 0x7462B72FED6FB0F3ull, 0xD8F22C40B38EFD22ull, 0x118487ED0B3385E3ull, 0x8149F6701F240463ull, 0xC5FEE8FB84C620E9ull},  // thin
    {0xAAB0131E79AC0337ull, 0x52316D6ADCCD82D3ull, 0x406FB079DDAD277Full, 0xD756F2CAE7DB1443ull, 0x85879BA462CF9B0Full, 0xDD216CF198474D3Eull, 0x53690A5158FD2DE0ull, 0x44A9B9B16279A027ull},  // ring
    {0x61D6081634E2F859ull, 0x43E21889B96DA7A7ull, 0xC9FA0DD14B858A25ull, 0xA8294BEB3A900C1Dull, 0x0476B65F2F4AC625ull, 0xEE58CC22F8C9D251ull, 0x9F707902B0CF9D05ull, 0x151D341E35EC7DEAull},  // square
    {0xE3492B8E08AC0393ull, 0x1046E6D2971B82A9ull, 0xAAA8C3F48BBBEF55ull, 0xDCA3C1DE282D135Bull, 0x713EC54EDC3BEA55ull, 0x85F157DAD236711Eull, 0xE8D434C23BE17B5Full, 0x3BEA6897C7F7D155ull},  // spike
    {0x8C304FE76F4BE262ull, 0x6680DA346803DC62ull, 0xDAE9D30C22C32991ull, 0x0089AAC4C86C9C57ull, 0xC17341448563F368ull, 0x10C16490BD1D367Full, 0xFB7161453E931BA8ull, 0x18DE02C140E4779Bull},  // star
    {0xD0E06DB686CBEB46ull, 0xAD6DE476E9DA6396ull, 0x77C5B1EED6F5064Bull, 0xE1E5140F3E56AD9Full, 0x10B2FE417AC61B4Cull, 0x43567D83BC370841ull, 0x14A5D8A06A425528ull, 0xB06CF50E8DBACEE9ull},  // flipped
};

TEST_F(IdentityTest, RenderComponentsFillsTheSameBuffer) {
    hostapi::ReadChannelDesc selection{};
    hostapi::ReadImageDocumentDesc document{};
    document.selection = &selection;
    hostapi::ReadImageDocumentDesc* before = host.filterRecord().documentInfo;
    ForEachShape([&](size_t s, const char* name, std::string& row) {
        ASSERT_NE(Build(kBevelOuter, 21, 0x002, 5), nullptr);
        ASSERT_NE(Build(kBevelInner, 13, 0x105, 5), nullptr);
        SetRenderRectFromRasters();
        MoveRastersToRenderRect();
        for (ComponentRaster* r : {host.session().mainRaster, host.session().innerRaster, host.session().outerRaster})
            if (r) VariedMaterial(*r);
        const int32_t* rr = host.session().renderRect;
        int k = 0;
        for (int colours : {3, 1})
            for (bool soft : {true, false})
                for (bool selected : {false, true}) {
                    host.session().targetColorPlaneCount = colours;
                    ASSERT_TRUE(AllocateRenderBuffer(rr[3], rr[2]));
                    style->flags = uint8_t(soft ? style->flags | kFlagsSoftEdges : style->flags & ~kFlagsSoftEdges);
                    host.filterRecord().documentInfo = selected ? &document : before;
                    ASSERT_TRUE(RenderComponents(kFlagAllComponents, RampSelection));
                    host.filterRecord().documentInfo = before;
                    Hash hash;
                    const size_t bytes = size_t(rr[2]) * size_t(rr[3]) * size_t(colours + 1);
                    for (size_t o = 0; o < bytes; ++o) hash.Add(host.session().renderBuffer[o]);
                    ReleaseRenderBuffers();
                    row += Hex(hash.h) + (k < 7 ? ", " : "");
                    if (!Recording()) {
                        EXPECT_EQ(hash.h, kCompositeExpected[s][k]) << name << " case " << k;
                    }
                    ++k;
                }
        MoveRastersToDocument();
    });
}

}  // namespace

namespace {

// Every byte of a raster: its rectangle and each row's block, span headers, words and records.
uint64_t RasterBytes(const ComponentRaster* raster) {
    Hash hash;
    if (!raster) return hash.h;
    AddCoverage(hash, *raster);
    for (int y = 0; y < raster->height; ++y) {
        size_t spans = 0, pixels = 0;
        for (const Span* sp = raster->rows[y]; sp; sp = NextSpan(sp)) {
            ++spans;
            pixels += size_t(SpanLength(sp));
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raster->rows[y]);
        const size_t size = RowBlockSize(spans, pixels);
        for (size_t i = 0; i + 4 <= size; i += 4) hash.Add(uint32_t(bytes[i]) | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
    }
    return hash.h;
}

// The three builds (the outer bevel, the inner bevel with the main face, the main face alone)
// in bands however small the box, as the threads split them.
std::vector<uint64_t> BuildEvery(IdentityTest& t) {
    SetBuildBandWork(1);
    std::vector<uint64_t> got;
    t.Build(kBevelOuter, 21, 0x002, 5);
    got.push_back(RasterBytes(t.host.session().outerRaster));
    t.Build(kBevelInner, 0, 0x105, 5);
    got.push_back(RasterBytes(t.host.session().mainRaster));
    t.Build(kBevelInner, 13, 0x105, 5);
    got.push_back(RasterBytes(t.host.session().innerRaster));
    got.push_back(RasterBytes(t.host.session().mainRaster));
    SetBuildBandWork(0);
    return got;
}

// Bevel words of a few members, lit, bumped, unlit, channel and distance, and the render
// buffer after all components with hard edges and a selection: the same words for any thread
// count, on any machine (the count is set, not taken from the processors).
TEST_F(IdentityTest, AnyThreadCountRendersTheSameWords) {
    hostapi::ReadChannelDesc selection{};
    hostapi::ReadImageDocumentDesc document{};
    document.selection = &selection;
    hostapi::ReadImageDocumentDesc* before = host.filterRecord().documentInfo;
    struct Mode {
        int mode;
        bool bumped;
    } const modes[] = {{0, false}, {0, true}, {2, true}, {4, false}, {8, false}};
    ForEachShape([&](size_t, const char* name, std::string&) {
        // The rasters first, built in bands, byte for byte.
        std::vector<uint64_t> built;
        for (int threads : {1, 2, 3, 8}) {
            SetThreadCount(threads);
            const std::vector<uint64_t> got = BuildEvery(*this);
            if (threads == 1) built = got;
            EXPECT_EQ(got, built) << name << " rasters on " << threads << " threads";
        }
        SetThreadCount(1);
        ASSERT_NE(Build(kBevelOuter, 21, 0x002, 5), nullptr);
        ASSERT_NE(Build(kBevelInner, 13, 0x105, 5), nullptr);
        for (ComponentRaster* r : {host.session().innerRaster, host.session().outerRaster}) VariedMaterial(*r);
        ShadeInputs inputs{};
        PrepareShadeInputs(*style, &sampler, inputs);
        std::vector<uint64_t> first;
        for (int threads : {1, 2, 3, 8}) {
            SetThreadCount(threads);
            std::vector<uint64_t> got;
            for (Bevel bevel : {kBevelInner, kBevelOuter})
                for (const Mode& m : modes) {
                    ComponentRaster* raster = bevel == kBevelInner ? host.session().innerRaster : host.session().outerRaster;
                    ResetLayers();
                    Words(*raster, 0xDEADBEEF);
                    ASSERT_TRUE(Render(bevel, [&](const BevelTarget& t) {
                        return RunMode(*this, bevel, m.mode, m.bumped, t, inputs);
                    }));
                    Hash hash;
                    AddWords(hash, *raster);
                    got.push_back(hash.h);
                }
            if (threads == 1) first = got;
            EXPECT_EQ(got, first) << name << " on " << threads << " threads";
        }
        // The whole dispatch: main face, both bevels, composite with hard edges, selection.
        SetRenderRectFromRasters();
        MoveRastersToRenderRect();
        VariedMaterial(*host.session().mainRaster);
        const auto* rr = host.session().renderRect;
        host.session().targetColorPlaneCount = 3;
        style->flags = uint8_t(style->flags & ~kFlagsSoftEdges);
        host.filterRecord().documentInfo = &document;
        std::vector<uint8_t> one;
        for (int threads : {1, 2, 3, 8}) {
            SetThreadCount(threads);
            ASSERT_TRUE(AllocateRenderBuffer(rr[3], rr[2]));
            ASSERT_TRUE(RenderComponents(kFlagAllComponents, RampSelection));
            const uint8_t* b = host.session().renderBuffer;
            std::vector<uint8_t> buffer(b, b + size_t(rr[2]) * size_t(rr[3]) * 4);
            ReleaseRenderBuffers();
            if (threads == 1) one = buffer;
            EXPECT_TRUE(buffer == one) << name << " render buffer on " << threads << " threads";
        }
        host.filterRecord().documentInfo = before;
        MoveRastersToDocument();
        SetThreadCount(0);
    });
}

// Every allocation of a banded render refused in turn, on three threads: -108, no block left
// behind, and the render buffer either as it was or cleared (the composite's own refusal);
// never part of a render.
TEST_F(IdentityTest, RefusedBandMemoryFailsBeforeAnyWord) {
    ForEachShape([&](size_t s, const char* name, std::string&) {
        if (s != 0) return;  // the text: many rows, bands with edges across their borders
        ASSERT_NE(Build(kBevelOuter, 21, 0x002, 5), nullptr);
        ASSERT_NE(Build(kBevelInner, 13, 0x105, 5), nullptr);
        SetRenderRectFromRasters();
        MoveRastersToRenderRect();
        style->flags = uint8_t(style->flags & ~kFlagsSoftEdges);
        const auto* rr = host.session().renderRect;
        host.session().targetColorPlaneCount = 3;
        const size_t bytes = size_t(rr[2]) * size_t(rr[3]) * 4;
        SetThreadCount(3);
        ASSERT_TRUE(AllocateRenderBuffer(rr[3], rr[2]));
        bool finished = false;
        long refusals = 0;
        for (long k = 1; !finished && k < 400; ++k) {
            ReleaseRenderBuffers();
            ASSERT_TRUE(AllocateRenderBuffer(rr[3], rr[2]));
            memset(host.session().renderBuffer, 0xAB, bytes);
            const long live = TestHost::LiveBlocks();
            host.setResult(0);
            TestHost::ResetCounters();
            TestHost::FailAllocation(k);
            const bool ok = RenderComponents(kFlagAllComponents, nullptr);
            TestHost::FailAllocation(0);
            if (ok) {
                EXPECT_EQ(host.result(), 0);
                finished = true;
                break;
            }
            ++refusals;
            EXPECT_EQ(host.result(), hostapi::memFullErr) << name << " allocation " << k;
            // The hard-edge plane is kept for later calls; anything else must be gone.
            EXPECT_LE(TestHost::LiveBlocks(), live + 1) << "allocation " << k;
            const uint8_t* b = host.session().renderBuffer;
            const bool untouched = std::all_of(b, b + bytes, [](uint8_t v) { return v == 0xAB; });
            const bool cleared = std::all_of(b, b + bytes, [](uint8_t v) { return v == 0; });
            EXPECT_TRUE(untouched || cleared) << "allocation " << k;
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(refusals, 10);  // the bands' blocks were among them
        host.setResult(0);
        ReleaseRenderBuffers();
        MoveRastersToDocument();
        SetThreadCount(0);
    });
}

// Every allocation of the banded builds refused in turn, on three threads: -108, and once the
// rasters the builder left attached are released, no block of the build is left behind.
TEST_F(IdentityTest, RefusedBandMemoryFailsEveryBuildCleanly) {
    ForEachShape([&](size_t s, const char* name, std::string&) {
        if (s != 0) return;
        SetThreadCount(3);
        SetBuildBandWork(1);
        struct Case {
            Bevel bevel;
            uint16_t size;
        } const cases[] = {{kBevelOuter, 21}, {kBevelInner, 13}, {kBevelInner, 0}};
        for (const Case& c : cases) {
            ASSERT_NE(Build(c.bevel, c.size, 0x002, 5) == nullptr, c.size != 0);
            ReleaseSessionRasters();
            const long live = TestHost::LiveBlocks();
            bool finished = false;
            long refusals = 0;
            for (long k = 1; !finished && k < 400; ++k) {
                host.setResult(0);
                TestHost::ResetCounters();
                TestHost::FailAllocation(k);
                const bool ok = c.bevel == kBevelInner ? BuildInner() : BuildOuter();
                TestHost::FailAllocation(0);
                if (ok) {
                    EXPECT_EQ(host.result(), 0);
                    finished = true;
                }
                if (!ok) {
                    ++refusals;
                    EXPECT_EQ(host.result(), hostapi::memFullErr) << name << " size " << c.size << " allocation " << k;
                }
                ReleaseSessionRasters();
                // Offsetting that was refused holds fewer vertex blocks than before.
                EXPECT_LE(TestHost::LiveBlocks(), live) << "size " << c.size << " allocation " << k;
            }
            EXPECT_TRUE(finished);
            EXPECT_GT(refusals, 8);  // the bands' blocks and the row blocks among them
            host.setResult(0);
        }
        SetBuildBandWork(0);
        SetThreadCount(0);
    });
}

}  // namespace
