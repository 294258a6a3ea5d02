/*
 * Runs the descriptor writer and reader against a fake host, then the maps blob and the
 * terminology resource on their own. A round trip fills the shared style `s`, calls Write to get
 * the recorded items, and passes them, as they are or reordered, to Read, which puts the result
 * back into the same `s`. A value read back therefore proves something only if `s` held a
 * different one before. The host record, its descriptor parameters and the map list are shared as
 * well, so later steps release or replace what earlier ones left.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "maps/descriptor.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/maps_blob.h"
#include "resources/resources.h"
#include "style/style.h"
#include "support/style_fixtures.h"
#include "support/test_files.h"
#include "support/test_host.h"

namespace {

using hostapi::Code;
using hostapi::FourCC;
using Item = TestDescriptors::Item;

// The order counts as well as the content: one test compares it with the keys written, another
// with the keys asked for. rfMP is written only when a reflection image is set, and rndR is
// written but not asked for, so those tests filter this list instead of keeping their own.
const char* const kWrittenKeys[] = {
    "ieSZ", "ieDP", "ieML", "ieFL", "oeSZ", "oeDP", "oeML", "oeFL", "l1CL", "l1PX", "l1PY", "l1PZ",
    "l2CL", "l2PX", "l2PY", "l2PZ", "l3CL", "l3PX", "l3PY", "l3PZ", "amCL", "m1CL", "m1Dt", "m1LK",
    "m2CL", "m2Dt", "m2LK", "m3CL", "m3Dt", "m3LK", "flgS", "rndR", "rfMP", "maPS"};

// Packs the first character into the highest byte, so "ieSZ" gives 0x6965535A. The casts to
// uint8_t keep a negative char from spreading its sign over the other bytes. The string must have
// at least four characters.
FourCC K(const char* s) {
    return FourCC(uint8_t(s[0])) << 24 | FourCC(uint8_t(s[1])) << 16 | FourCC(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct DescriptorTest : StyleRunTest {
    TestDescriptors store{host};
    TempFolder dir;

    hostapi::PIDescriptorParameters& params() { return store.parameters(); }
    std::vector<Item> Write() {
        EXPECT_TRUE(WriteDescriptor());
        return TestDescriptors::Items(params().descriptor);
    }
    bool Read(const std::vector<Item>& items, int16_t playInfo = 0) {
        // ReadDescriptor leaves this pointer null, but an earlier Write leaves a live handle here,
        // which would be lost when the next line overwrites it.
        if (params().descriptor) host.filterRecord().handleProcs->disposeProc(params().descriptor);
        params().descriptor = TestDescriptors::Make(items);
        params().playInfo = playInfo;
        return ReadDescriptor();
    }
    ImageEntry* Image(const std::string& path) {
        EXPECT_TRUE(WriteTiff(path, 1, 1, 1, {9}));
        return LoadImage(path.c_str(), false);
    }
    MapEntry* AddMap(uint32_t flags) {
        MapEntry* e = NewMapEntry();
        e->flagWord = flags;
        AppendMapEntry(&s->maps, e);
        return e;
    }
};

TEST_F(DescriptorTest, WritesEveryKeyInOrderWithItsEncoding) {
    s->ambientRed = 16, s->ambientGreen = 32, s->ambientBlue = 48;
    params().recordInfo = hostapi::plugInDialogRequired;
    params().descriptor = TestDescriptors::Make({});  // an old descriptor is replaced
    std::vector<Item> items = Write();
    std::vector<FourCC> keys;
    for (const Item& i : items) keys.push_back(i.key);
    std::vector<FourCC> expected;
    for (const char* k : kWrittenKeys)
        if (strcmp(k, "rfMP") != 0) expected.push_back(K(k));  // no reflection image
    EXPECT_EQ(keys, expected);
    auto integer = [&](const char* k) { return TestDescriptors::AsInteger(*TestDescriptors::Find(items, K(k))); };
    EXPECT_EQ(integer("amCL"), 1056816);
    // 25636 is 0x6424: shininess 0x24 in the lowest byte, strength 0x64 above it, and reflectivity
    // 0 above that.
    EXPECT_EQ(integer("m1Dt"), 25636);
    EXPECT_EQ(integer("m1LK"), -1);
    EXPECT_EQ(integer("ieSZ"), 10);
    EXPECT_EQ(integer("oeSZ"), 20);
    EXPECT_EQ(uint32_t(integer("l1CL")), 0xFFFF0000u);
    EXPECT_EQ(integer("flgS"), 0xA0);
    EXPECT_EQ(TestDescriptors::Find(items, K("l3PY"))->type, hostapi::typeFloat);
    EXPECT_DOUBLE_EQ(TestDescriptors::AsFloat(*TestDescriptors::Find(items, K("l3PY"))), double(s->lights[2].direction[1]));
    EXPECT_EQ(TestDescriptors::Find(items, K("maPS"))->bytes, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(params().recordInfo, hostapi::plugInDialogOptional);
}

// Out-of-range numbers go to the nearest limit (300 to 250, -4 to 0, 9999 to 2500), while packed
// words are masked or split into bytes. The items stand in an order the writer does not produce,
// so the reader has to go by key and not by position.
TEST_F(DescriptorTest, ReadsPinnedMaskedAndSplitValuesInAnyOrder) {
    std::vector<Item> items{
        TestDescriptors::Integer(K("m2LK"), 5),  // pinned to 2; with Outer Bevel's own material no cycle
        TestDescriptors::Integer(K("m3LK"), -1),
        TestDescriptors::Integer(K("ieSZ"), 300),
        TestDescriptors::Integer(K("amCL"), 0xFF8000),
        TestDescriptors::Integer(K("oeML"), 9999),
        TestDescriptors::Integer(K("ieDP"), -4),
        TestDescriptors::Integer(K("m1Dt"), 0x00FF6424),
        TestDescriptors::Integer(K("m1LK"), -9),
        TestDescriptors::Integer(K("ieFL"), 0x10431),  // low 16 bits; contour 49 is straight
        TestDescriptors::Integer(K("oeFL"), 0x0302),   // join 3 becomes round
        TestDescriptors::Integer(K("flgS"), 0x1A5),
        TestDescriptors::Integer(K("rndR"), 0x103),
        TestDescriptors::Integer(K("l2CL"), 0x00804020),
        TestDescriptors::Float(K("l2PZ"), 0.1),
        TestDescriptors::Integer(K("zzzz"), 1),  // unknown keys are passed over
    };
    ASSERT_TRUE(Read(items));
    EXPECT_EQ(s->materialLinks[1], 2);
    EXPECT_EQ(s->materialLinks[0], -1);
    EXPECT_EQ(s->bevels[0].size, 250);
    EXPECT_EQ(s->bevels[0].depth, 0);
    EXPECT_EQ(s->bevels[1].miterLimit, 2500);
    EXPECT_EQ(s->ambientRed, 255);
    EXPECT_EQ(s->ambientGreen, 128);
    EXPECT_EQ(s->ambientBlue, 0);
    EXPECT_EQ(s->materials[0].shininess, 0x24);
    EXPECT_EQ(s->materials[0].strength, 0x64);
    EXPECT_EQ(s->materials[0].reflectivity, 0xFF);
    // 0x10431 loses everything above 16 bits and leaves 0x0431. Its low byte, 0x31, is contour 49
    // and is reset to 0, while the high byte 4 stays. For the other bevel the high byte 3 is reset
    // and the low byte 2 stays.
    EXPECT_EQ(s->bevels[0].contourWord, 0x0400);
    EXPECT_EQ(s->bevels[1].contourWord, 0x0002);
    EXPECT_EQ(s->flags, 0xA5);
    // rndR is not among the keys the reader asks for, yet the item is applied when the host
    // delivers it; 0x103 comes out as 3.
    EXPECT_EQ(s->renderMode, 3);
    EXPECT_EQ(s->lights[1].colorWord, 0x00804020u);
    EXPECT_FLOAT_EQ(s->lights[1].colorFactors[0], 128 * 0.003921569f);
    EXPECT_EQ(s->lights[1].direction[2], 0.1f);
    LightRecord expected = s->lights[1];
    // The half vector has no key of its own in the descriptor. Computing it again on a copy and
    // finding the same bytes shows that it agrees with the direction just read.
    UpdateHalfVector(expected);
    EXPECT_EQ(memcmp(expected.halfVector, s->lights[1].halfVector, sizeof expected.halfVector), 0);
    // The reader asks for every key but the render mode.
    std::vector<FourCC> asked;
    for (const char* k : kWrittenKeys)
        if (strcmp(k, "rndR") != 0) asked.push_back(K(k));
    EXPECT_EQ(store.requestedKeys(), asked);
    EXPECT_EQ(params().descriptor, nullptr);  // disposed after reading
}

TEST_F(DescriptorTest, PlayModeDecidesTheDialog) {
    for (int16_t play : {0, 1, 2}) {
        s->showDialog = 1;
        ASSERT_TRUE(Read({}, play));
        EXPECT_EQ(s->showDialog, play == 1 ? 1 : 0) << play;
    }
    params().playInfo = 0;
    params().descriptor = nullptr;  // nothing recorded: no reader, the play mode still counts
    EXPECT_FALSE(ReadDescriptor());
    EXPECT_EQ(s->showDialog, 0);

    host.filterRecord().descriptorParameters = nullptr;  // no scripting at all: the dialog shows
    s->showDialog = 0;
    EXPECT_FALSE(ReadDescriptor());
    EXPECT_FALSE(WriteDescriptor());
    EXPECT_EQ(s->showDialog, 1);
    host.filterRecord().descriptorParameters = &params();
}

// errMissingParameter makes the read return false without becoming the plug-in's result, so
// host.result() stays 0. Another code, such as -50, also makes it return false but is passed on as
// the result.
TEST_F(DescriptorTest, CloseResultDecidesTheReadResult) {
    store.setCloseResult(hostapi::errMissingParameter);
    EXPECT_FALSE(Read({TestDescriptors::Integer(K("ieSZ"), 33)}));
    EXPECT_EQ(s->bevels[0].size, 33);  // what was read stays
    EXPECT_EQ(host.result(), 0);
    EXPECT_EQ(params().descriptor, nullptr);
    store.setCloseResult(-50);
    EXPECT_FALSE(Read({}));
    EXPECT_EQ(host.result(), -50);
}

TEST_F(DescriptorTest, OnlyACompleteVersionZeroHostOffersDescriptors) {
    EXPECT_TRUE(DescriptorAvailable());
    struct Case {
        const char* what;
        std::function<void(hostapi::PIDescriptorParameters&)> spoil;
    } cases[] = {
        {"version 1", [](auto& p) { p.descriptorParametersVersion = 1; }},
        {"no read procedures", [](auto& p) { p.readDescriptorProcs = nullptr; }},
        {"short read table", [](auto& p) { p.readDescriptorProcs->numReadDescriptorProcs = 17; }},
        {"negative write version", [](auto& p) { p.writeDescriptorProcs->writeDescriptorProcsVersion = -1; }},
        {"no pinned integer", [](auto& p) { p.readDescriptorProcs->getPinnedIntegerProc = nullptr; }},
        {"no scoped object", [](auto& p) { p.writeDescriptorProcs->putScopedObjectProc = nullptr; }},
    };
    for (const Case& c : cases) {
        // Each round builds its own parameters, so a field spoiled in one case cannot decide the
        // next. In the short table, 17 is one procedure less than the full 18.
        TestDescriptors fresh(host);
        c.spoil(fresh.parameters());
        EXPECT_FALSE(DescriptorAvailable()) << c.what;
    }
}

// An image in the Maps folder is stored as its bare name, and reading looks that name up in the
// folder again. The process id in the name keeps two test runs at the same time from sharing one
// file.
TEST_F(DescriptorTest, ReflectionImageByStoredName) {
    MapsFolderFiles maps;
    const std::string base = "qb_refl_" + std::to_string(getpid());
    s->reflectionImage = Image(maps.Add(base + ".tif"));
    std::vector<Item> items = Write();
    const Item* r = TestDescriptors::Find(items, K("rfMP"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), base + ".tif");

    ImageEntry* other = Image(dir / "other.tif");
    // With a different image set first, the path found after the read can only come from the
    // descriptor.
    s->reflectionImage = other;
    ASSERT_TRUE(Read(items));
    ASSERT_NE(s->reflectionImage, nullptr);
    EXPECT_EQ(std::string(s->reflectionImage->path), maps.folder() + base + ".tif");

    s->reflectionImage = other;
    ASSERT_TRUE(Read({TestDescriptors::String(K("rfMP"), "/nowhere/gone.tif")}));
    EXPECT_EQ(s->reflectionImage, other);  // a missing file changes nothing and says nothing
    EXPECT_TRUE(TestHost::Messages().empty());
}

// The replay of a Custom map on a path whose render rectangle moved: the blob holds document
// positions, and preparing the maps subtracts the new rectangle's corner.
TEST_F(DescriptorTest, CustomMapKeepsItsDocumentPositionOnReplay) {
    // Element 0 is the top edge and element 1 the left one, so x is stored as 40 + 100 = 140 and y
    // as 30 + 200 = 230.
    host.session().renderRect[0] = 200;
    host.session().renderRect[1] = 100;
    MapEntry* e = AddMap(kMapColor | kFlagMain);
    e->centerX = 40, e->centerY = 30;
    std::vector<Item> items = Write();
    const std::vector<uint8_t>& blob = TestDescriptors::Find(items, K("maPS"))->bytes;
    ASSERT_EQ(blob.size(), 2u + 34u);
    EXPECT_EQ(blob[0], 1);
    float x, y;
    memcpy(&x, &blob[2 + 12], 4), memcpy(&y, &blob[2 + 16], 4);
    EXPECT_EQ(x, 140.0f);
    EXPECT_EQ(y, 230.0f);

    ReleaseMapList(&s->maps);
    host.session().renderRect[1] = 120;
    ASSERT_TRUE(Read(items));
    ASSERT_NE(s->maps, nullptr);
    // The entry read back still holds 140 and 230. With the left edge now at 120 the map sits at
    // 140 - 120 = 20, and the unmoved top edge gives 230 - 200 = 30.
    EXPECT_EQ(s->maps->centerX - float(host.session().renderRect[1]), 20.0f);
    EXPECT_EQ(s->maps->centerY - float(host.session().renderRect[0]), 30.0f);
}

TEST_F(DescriptorTest, RandomStylesSurviveTheRoundTrip) {
    std::vector<ImageEntry*> images{Image(dir / "a.tif"), Image(dir / "b.tif")};
    for (uint32_t seed = 100; seed < 130; ++seed) {
        SCOPED_TRACE(seed);
        ReleaseMapList(&s->maps);
        RandomStyle(*s, seed, images);
        const StyleParameters written = *s;
        // Copying the style copies only the pointer to its map list, and that list is released
        // before the comparison, so the entries need a copy of their own.
        const std::vector<MapEntry> maps = CopyMaps(s->maps);
        std::vector<Item> items = Write();
        std::reverse(items.begin(), items.end());  // the host's order is its own
        ReleaseMapList(&s->maps);
        SetStyleDefaults(*s);
        s->reflectionImage = nullptr;
        ASSERT_TRUE(Read(items));
        ExpectSameStyle(*s, written);
        ExpectSameMaps(s->maps, maps.empty() ? nullptr : &maps[0]);
    }
}

// ---- the maps blob ---------------------------------------------------------------------------

std::vector<uint8_t> Blob(const MapEntry* list) {
    std::vector<uint8_t> b(MapsBlobSize(list));
    EXPECT_TRUE(WriteMapsBlob(b.data(), b.size(), list, 0, 0));
    return b;
}

size_t Count(const MapEntry* list) {
    size_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

TEST_F(DescriptorTest, ShortBlobsKeepTheCompleteEntries) {
    ImageEntry* img = Image(dir / "m.tif");
    AddMap(kMapColor)->image = img;
    AddMap(kMapOpacity)->amount = 77;
    AddMap(kMapBump);
    const std::vector<uint8_t> full = Blob(s->maps);
    // The first entry carries its image's path after the 34 fixed bytes; the other two have no
    // image and take 34 bytes each. A cut inside an entry drops that entry and what follows, and
    // the read still returns true. Length 0 gives an empty list in the same way.
    const size_t first = 2 + 34 + (dir / "m.tif").size();
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        MapEntry* list = nullptr;
        ASSERT_TRUE(ReadMapsBlob(full.data(), len, &list));
        size_t expected = len < first ? 0 : len < first + 34 ? 1 : len < first + 68 ? 2 : 3;
        EXPECT_EQ(Count(list), expected);
        if (expected) {
            EXPECT_EQ(list->image, img);
        }
        if (expected > 1) {
            EXPECT_EQ(list->next->amount, 77);
        }
        ReleaseMapList(&list);
    }
}

TEST_F(DescriptorTest, LongBlobNamesAreCutInStep) {
    AddMap(kMapColor)->amount = 1;
    AddMap(kMapColor)->amount = 2;
    std::vector<uint8_t> b = Blob(s->maps);
    const std::string name(300, 'n');
    // 300 is 0x012C, so the length field gets 0x2C and then 0x01. The reader has to step over all
    // 300 bytes whatever it keeps of the name; otherwise the second entry would start inside it
    // and its amount would not be 2.
    b[2 + 32] = uint8_t(name.size()), b[2 + 33] = uint8_t(name.size() >> 8);
    b.insert(b.begin() + 2 + 34, name.begin(), name.end());
    MapEntry* list = nullptr;
    ASSERT_TRUE(ReadMapsBlob(b.data(), b.size(), &list));
    ASSERT_EQ(Count(list), 2u);
    EXPECT_EQ(list->amount, 1);
    EXPECT_EQ(list->image, nullptr);
    EXPECT_EQ(list->next->amount, 2);
    ReleaseMapList(&list);

    // A failure part-way must not hand out the first entry alone. The setting is cleared right
    // after the call, so that nothing later in the test run fails to allocate.
    TestHost::FailAllocation(2);  // the second entry: no list at all
    ASSERT_FALSE(ReadMapsBlob(b.data(), b.size(), &list));
    TestHost::FailAllocation(0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(DescriptorTest, RandomBlobsReadSafely) {
    AddMap(kMapColor)->image = Image(dir / "a.tif");
    AddMap(kMapBump);
    const std::vector<uint8_t> valid = Blob(s->maps);
    // The fixed seed gives the same random numbers on every run, so a failure can be repeated. Odd
    // rounds are pure noise of 0 to 299 bytes; even rounds change up to four bytes of a valid blob
    // and so keep most of its structure.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> b;
        if (round % 2) {
            b.resize(rng() % 300);
            for (uint8_t& x : b) x = uint8_t(rng());
        } else {
            b = valid;
            for (int k = 0; k < 4; ++k) b[rng() % b.size()] = uint8_t(rng());
        }
        MapEntry* list = nullptr;
        EXPECT_TRUE(ReadMapsBlob(b.data(), b.size(), &list));
        ReleaseMapList(&list);
        ASSERT_TRUE(Read({TestDescriptors::Text(K("maPS"), b)}));
    }
}

// ---- the terminology resource ----------------------------------------------------------------

TEST(Terminology, BytesAreTheDocumentedRecord) {
    std::vector<uint8_t> expected;
    auto u16 = [&](uint16_t v) { expected.push_back(uint8_t(v)), expected.push_back(uint8_t(v >> 8)); };
    // Codes are stored last character first, which is the little-endian form of the value K
    // builds: VlTn becomes n, T, l, V.
    auto code = [&](const char* c) { expected.insert(expected.end(), {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])}); };
    auto text = [&](const char* t) {
        expected.push_back(uint8_t(strlen(t)));
        expected.insert(expected.end(), t, t + strlen(t));
    };
    u16(1), expected.push_back(1), expected.push_back(0), u16(0), u16(0), u16(1);
    text("Veltrane"), text("Veltrane Plug-ins"), code("VlTn"), u16(1), u16(1), u16(1);
    text("Quillbend"), text("powerfull bevel creator"), code("QlBd"), code("QlBd");
    code("null"), text(""), u16(0);
    code("#ImR"), text(""), u16(0xB000);
    u16(2);
    text("outer size"), code("oeSZ"), code("long"), text("outer bevel size"), u16(0);
    text("inner size"), code("ieSZ"), code("long"), text("inner bevel size"), u16(0);
    u16(0), u16(0), u16(0);
    uint32_t size = 0;
    const uint8_t* bytes = TerminologyBytes(&size);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
}

}  // namespace
