// A whole run of the full style — a colour map, a bump map and a reflection image, TIFF files
// in the module's Maps folder — with one host service failing at a time: every buffer
// allocation, every handle the module asks for, every channel-port call and every property
// request. A failed run ends with its documented code and message, leaks nothing, and leaves
// the layer and the remembered settings byte for byte as they were. The style comes either
// from a replayed descriptor or from the remembered settings, so that both readers, and the
// settings writer, are inside the sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/channel_ports.h"
#include "host/descriptors.h"
#include "host/handles.h"
#include "host/image_io.h"
#include "host/properties.h"
#include "host/run_filter.h"
#include "host/suites.h"
#include "run_fixture.h"
#include "support/command_run.h"

using namespace hostapi;
using namespace qbhost;
namespace fs = std::filesystem;

namespace {

void PutFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A texture with some structure in every plane, so that any use of it shows in the pixels.
Image Texture(int32_t w, int32_t h, int channels) {
    Image image;
    image.width = w, image.height = h, image.channels = channels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                image.pixels.push_back(uint8_t(c == 0 ? x * 255 / w : c == 1 ? y * 255 / h : ((x / 4 + y / 4) % 2) * 200 + c * 20));
    return image;
}

// One map record of the 'maPS' blob: little-endian, centre in document pixels.
struct MapRecord {
    uint32_t flagWord;
    int32_t amount;
    uint32_t mapping;  // 0 Custom, 1 Fit, 2 Tile
    float centerX, centerY, width, height, angle;
    std::string name;
};

std::vector<uint8_t> MapsBlob(const std::vector<MapRecord>& maps) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto f32 = [&](float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        u32(v);
    };
    u16(uint32_t(maps.size()));
    for (const MapRecord& m : maps) {
        u32(m.flagWord), u32(uint32_t(m.amount)), u32(m.mapping);
        f32(m.centerX), f32(m.centerY), f32(m.width), f32(m.height), f32(m.angle);
        u16(uint32_t(m.name.size()));
        out.insert(out.end(), m.name.begin(), m.name.end());
    }
    return out;
}

DescriptorEntry Integer(const char (&key)[5], int32_t v) {
    DescriptorEntry e;
    e.key = Code(key), e.kind = DescriptorEntry::Integer, e.integer = v;
    return e;
}
DescriptorEntry Bytes(const char (&key)[5], DescriptorEntry::Kind kind, const std::vector<uint8_t>& bytes) {
    DescriptorEntry e;
    e.key = Code(key), e.kind = kind, e.bytes = bytes;
    return e;
}

// The parts of the full style; each can be left out to see that it matters.
enum Part { kColourMap = 1, kBumpMap = 2, kReflection = 4, kAllParts = 7 };

std::vector<uint8_t> StyleDescriptor(int parts) {
    // Reflective, fairly shiny materials, so that the reflection image has something to show.
    std::vector<DescriptorEntry> e = {Integer("ieSZ", 8), Integer("oeSZ", 10), Integer("m1Dt", 0xA0C020),
                                      Integer("m2Dt", 0xA0C020), Integer("m3Dt", 0xA0C020)};
    std::vector<MapRecord> maps;
    // Tiled colour map whose mask is the image's intensity, so that the intensity plane is made.
    if (parts & kColourMap) maps.push_back({0x01070001, 230, 2, 0, 0, 0, 0, 0, "colour.tif"});
    // Bump map stretched over the outer bevel's bounds.
    if (parts & kBumpMap) maps.push_back({0x00070020, 255, 1, 0, 0, 0, 0, 0, "bump.tif"});
    if (!maps.empty()) e.push_back(Bytes("maPS", DescriptorEntry::Text, MapsBlob(maps)));
    if (parts & kReflection) {
        const std::string name = "reflect.tif";
        e.push_back(Bytes("rfMP", DescriptorEntry::String, std::vector<uint8_t>(name.begin(), name.end())));
    }
    return FormatDescriptor(e);
}

struct Outcome {
    int16_t result = 0;
    std::vector<Message> messages;
    std::vector<uint8_t> layer;
    std::optional<std::vector<uint8_t>> settings;  // the remembered settings after the run
    std::optional<std::vector<uint8_t>> recorded;  // the descriptor the module wrote
    long buffersLive = 0, handlesLeaked = 0;
};

// The figures of a clean run: buffer allocations, handles, channel-port calls, property requests.
struct Counts {
    long buffers, handles, portCalls, propertyRequests;
};

class FaultInjection : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheModule().module.entry());
        const fs::path maps = TheModule().folder / "Maps";
        fs::create_directories(maps);
        std::string error;
        ASSERT_TRUE(WriteImage((maps / "colour.tif").string(), Texture(40, 30, 3), &error)) << error;
        ASSERT_TRUE(WriteImage((maps / "bump.tif").string(), Texture(32, 32, 1), &error)) << error;
        ASSERT_TRUE(WriteImage((maps / "reflect.tif").string(), Texture(64, 32, 3), &error)) << error;
        std::error_code ec;
        fs::remove(TheModule().settingsFile(), ec);
        document.SetTransparency(Transparency::Editable, 255);
        document.paths().push_back(PathRecordsOf(
            "M30 25 C50 5 70 5 90 25 S100 60 60 70 S20 50 30 25 Z M50 35 H70 V50 H50 Z", document.width(),
            document.height()));
        original = Layer();
    }

    std::vector<uint8_t> Layer() const {
        std::vector<uint8_t> all;
        for (Channel* c : document.layer()) all.insert(all.end(), c->pixels.begin(), c->pixels.end());
        all.insert(all.end(), document.transparency()->pixels.begin(), document.transparency()->pixels.end());
        return all;
    }
    void RestoreLayer() {
        size_t at = 0;
        std::vector<Channel*> channels = document.layer();
        channels.push_back(document.transparency());
        for (Channel* c : channels) {
            std::copy(original.begin() + long(at), original.begin() + long(at + c->pixels.size()), c->pixels.begin());
            at += c->pixels.size();
        }
    }

    // One invocation without a dialog, counters reset first; the layer is restored after.
    Outcome Run(const std::optional<std::vector<uint8_t>>& replay, const Faults& faults = {}) {
        ResetSuites(), ResetHandles(), ResetPorts(), ResetProperties();
        FilterRun run;
        run.replay = replay;
        run.faults = faults;
        long handlesBefore = Handles().live;
        FilterOutcome out = RunFilter(TheModule().module, document, run);
        Outcome o;
        o.result = out.result;
        o.messages = out.messages;
        o.recorded = out.recorded;
        o.layer = Layer();
        if (fs::exists(TheModule().settingsFile())) o.settings = FileBytes(TheModule().settingsFile());
        o.buffersLive = Buffers().live;
        o.handlesLeaked = Handles().live - handlesBefore;
        RestoreLayer();
        return o;
    }
    Document document{120, 90, plugInModeRGBColor, 40};
    std::vector<uint8_t> original;
};

TEST_F(FaultInjection, TheFullStyleUsesEachMapAndTheReflection) {
    const Outcome full = Run(StyleDescriptor(kAllParts));
    ASSERT_EQ(full.result, 0);
    EXPECT_TRUE(full.messages.empty());
    EXPECT_NE(full.layer, original);
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> replay;
    } cases[] = {
        {"plain default style", EmptyDescriptor()},
        {"without the colour map", StyleDescriptor(kAllParts & ~kColourMap)},
        {"without the bump map", StyleDescriptor(kAllParts & ~kBumpMap)},
        {"without the reflection", StyleDescriptor(kAllParts & ~kReflection)},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.replay);
        ASSERT_EQ(o.result, 0) << c.what;
        EXPECT_NE(o.layer, full.layer) << c.what;
    }
    // The remembered form of the full style renders the same pixels as the descriptor did.
    ASSERT_TRUE(full.settings);
    PutFile(TheModule().settingsFile(), *full.settings);
    const Outcome remembered = Run(std::nullopt);
    ASSERT_EQ(remembered.result, 0);
    EXPECT_EQ(remembered.layer, full.layer);
    EXPECT_EQ(remembered.settings, full.settings);
}


// The two ways the style reaches the module, each with the remembered settings that are on
// disk before the run: with a replayed descriptor the plain style's (so that a write of the
// full style would show), without one the full style's, which the module reads.
struct Route {
    const char* what;
    std::optional<std::vector<uint8_t>> replay;
    std::vector<uint8_t> settings;
};

class FaultSweep : public FaultInjection {
protected:
    void SetUp() override {
        FaultInjection::SetUp();
        Outcome plain = Run(EmptyDescriptor()), full = Run(StyleDescriptor(kAllParts));
        ASSERT_TRUE(plain.settings && full.settings);
        routes = {{"replayed descriptor", StyleDescriptor(kAllParts), *plain.settings},
                  {"remembered settings", std::nullopt, *full.settings}};
    }
    // The route's remembered settings on disk, and its clean run, whose figures bound the sweeps.
    struct Clean {
        Outcome run;
        Counts n;
    };
    Clean Install(const Route& route) {
        PutFile(TheModule().settingsFile(), route.settings);
        Clean c;
        c.run = Run(route.replay);
        c.n = {Buffers().attempts, Handles().attempts, Ports().calls, Properties().requests};
        EXPECT_EQ(c.run.result, 0) << route.what;
        EXPECT_TRUE(c.run.messages.empty()) << route.what;
        PutFile(TheModule().settingsFile(), route.settings);
        return c;
    }
    // What every failed run must leave: nothing allocated, the layer and the remembered
    // settings as they were, and no message but the ones its code documents.
    void ExpectNothingChanged(const Route& route, const Outcome& o, const std::string& where) {
        EXPECT_EQ(o.buffersLive, 0) << where;
        EXPECT_EQ(o.handlesLeaked, 0) << where;
        EXPECT_TRUE(o.layer == original) << where;
        EXPECT_TRUE(o.settings == route.settings) << where;
        if (o.settings != route.settings) PutFile(TheModule().settingsFile(), route.settings);
    }
    // While the path is read a failure makes it unreadable (2, with its message); elsewhere
    // running out of memory ends the run without a message of the run's own. A texture whose
    // image entry can't be had is reported as unreadable by the image loader.
    void ExpectOutOfMemory(const Outcome& o, const std::string& where) {
        if (o.result == 2) {
            ASSERT_EQ(o.messages.size(), 1u) << where;
            EXPECT_EQ(o.messages[0].text, "This path is invalid.") << where;
            return;
        }
        EXPECT_EQ(o.result, memFullErr) << where;
        for (const Message& m : o.messages) {
            bool unreadableTexture = m.text.rfind("Could not read ", 0) == 0 &&
                                     m.text.find((TheModule().folder / "Maps").string()) != std::string::npos;
            EXPECT_TRUE(unreadableTexture) << where << ": " << m.text;
        }
    }

    std::vector<Route> routes;
};

TEST_F(FaultSweep, EveryFailedAllocationEndsOutOfMemoryAndChangesNothing) {
    for (const Route& route : routes) {
        const Clean c = Install(route);
        const Counts& n = c.n;
        const Outcome& clean = c.run;
        ASSERT_GT(n.buffers, 20) << route.what;
        long withoutBumps = 0;
        for (long k = 1; k <= n.buffers; ++k) {
            Faults f;
            f.failBufferAllocation = k;
            const Outcome o = Run(route.replay, f);
            const std::string where = std::string(route.what) + ", allocation " + std::to_string(k);
            if (o.result == 0) {
                // A component whose bump layers can't be had is rendered without its bumps, and
                // the run goes on: a whole run of the same style, only flatter.
                ++withoutBumps;
                EXPECT_TRUE(o.messages.empty()) << where;
                EXPECT_EQ(o.buffersLive, 0) << where;
                EXPECT_EQ(o.handlesLeaked, 0) << where;
                EXPECT_TRUE(o.layer != clean.layer && o.layer != original) << where;
                EXPECT_TRUE(o.settings == clean.settings) << where;
                PutFile(TheModule().settingsFile(), route.settings);
                continue;
            }
            ExpectOutOfMemory(o, where);
            ExpectNothingChanged(route, o, where);
        }
        // Main, inner and outer bevel each have the bump map.
        EXPECT_EQ(withoutBumps, 3) << route.what;
        printf("%s: %ld buffer allocations, %ld of them rendered without bumps\n", route.what, n.buffers, withoutBumps);
    }
}

TEST_F(FaultSweep, EveryFailedHandleEndsOutOfMemoryAndChangesNothing) {
    for (const Route& route : routes) {
        const Clean c = Install(route);
        const Counts& n = c.n;
        const Outcome& clean = c.run;
        ASSERT_TRUE(clean.recorded) << route.what;
        std::vector<DescriptorEntry> withoutMaps;
        std::string error;
        ASSERT_TRUE(ParseDescriptor(*clean.recorded, &withoutMaps, &error)) << error;
        withoutMaps.erase(std::remove_if(withoutMaps.begin(), withoutMaps.end(),
                                         [](const DescriptorEntry& e) { return e.key == Code("maPS"); }),
                          withoutMaps.end());
        long finished = 0;
        for (long k = 1; k <= n.handles; ++k) {
            Faults f;
            f.failHandleAllocation = k;
            const Outcome o = Run(route.replay, f);
            const std::string where = std::string(route.what) + ", handle " + std::to_string(k);
            EXPECT_EQ(o.buffersLive, 0) << where;
            EXPECT_EQ(o.handlesLeaked, 0) << where;
            if (o.result == 0) {
                // The maps' handle of the finish call: the run is done, and only the recorded
                // descriptor goes without its maps.
                ++finished;
                EXPECT_TRUE(o.messages.empty()) << where;
                EXPECT_TRUE(o.layer == clean.layer) << where;
                EXPECT_TRUE(o.settings == clean.settings) << where;
                EXPECT_TRUE(o.recorded == FormatDescriptor(withoutMaps)) << where;
                PutFile(TheModule().settingsFile(), route.settings);
                continue;
            }
            ExpectOutOfMemory(o, where);
            ExpectNothingChanged(route, o, where);
        }
        EXPECT_EQ(finished, 1) << route.what;
        printf("%s: %ld handles\n", route.what, n.handles);
    }
}

// The write-back reads and writes the channels one after another, so a port failing midway
// leaves the channels before it written; every channel is whole, either as it was or as the
// clean run wrote it, and they are written in order.
TEST_F(FaultSweep, EveryFailedPortCallIsHostInsufficientAndTearsNoChannel) {
    for (const Route& route : routes) {
        const Clean c = Install(route);
        const Counts& n = c.n;
        const Outcome& clean = c.run;
        ASSERT_GT(n.portCalls, 0) << route.what;
        const size_t plane = size_t(document.width()) * size_t(document.height());
        std::string figures;
        for (long k = 1; k <= n.portCalls; ++k) {
            Faults f;
            f.failChannelPortCall = k;
            const Outcome o = Run(route.replay, f);
            const std::string where = std::string(route.what) + ", port call " + std::to_string(k);
            EXPECT_EQ(o.result, errPlugInHostInsufficient) << where;
            EXPECT_TRUE(o.messages.empty()) << where;
            EXPECT_EQ(o.buffersLive, 0) << where;
            EXPECT_EQ(o.handlesLeaked, 0) << where;
            EXPECT_TRUE(o.settings == route.settings) << where;
            std::string channels;  // per channel (red, green, blue, transparency): W written, - not
            for (size_t c = 0; c * plane < original.size(); ++c) {
                auto part = [&](const std::vector<uint8_t>& v) {
                    return std::vector<uint8_t>(v.begin() + long(c * plane), v.begin() + long((c + 1) * plane));
                };
                channels += part(o.layer) == part(original) ? '-' : part(o.layer) == part(clean.layer) ? 'W' : '?';
            }
            EXPECT_EQ(channels.find('?'), std::string::npos) << where << ": " << channels;
            EXPECT_EQ(channels.find("-W"), std::string::npos) << where << ": " << channels;
            figures += " " + std::to_string(k) + ":" + channels;
        }
        printf("%s, %ld port calls, channels written when each fails:%s\n", route.what, n.portCalls, figures.c_str());
    }
}

TEST_F(FaultSweep, EachFailedPropertyRequestEndsWithItsCode) {
    struct Case {
        FourCC key;
        int16_t result;
        const char* message;  // nullptr for none
    } cases[] = {
        {propNumberOfPaths, -1234, nullptr},  // the host's own error, which came first
        {propTargetPathIndex, 4, "No target path available. Please select a path"},
        {propPathContents, 2, "This path is invalid."},
    };
    for (const Route& route : routes) {
        const Counts n = Install(route).n;
        EXPECT_EQ(n.propertyRequests, 3) << route.what;
        for (const Case& c : cases) {
            Faults f;
            f.failProperty = c.key;
            f.propertyError = -1234;
            const Outcome o = Run(route.replay, f);
            const std::string where = std::string(route.what) + ", property " + std::to_string(c.key);
            EXPECT_EQ(o.result, c.result) << where;
            if (c.message) {
                ASSERT_EQ(o.messages.size(), 1u) << where;
                EXPECT_EQ(o.messages[0].text, c.message) << where;
            } else {
                EXPECT_TRUE(o.messages.empty()) << where;
            }
            ExpectNothingChanged(route, o, where);
        }
    }
}

}  // namespace
