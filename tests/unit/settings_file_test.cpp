/*
 * Pins the byte layout of a settings file and how a read treats patched, foreign, cut and random
 * ones. A test sets up the style `s` and its map list, takes the bytes from Written(), changes
 * them at fixed offsets with the little-endian helpers and passes them to ReadBack(), then checks
 * the style, the session's image list and the collected messages. Loaded images stay in that list
 * between reads, so a test that needs an image to be missing deletes the TIFF and releases the
 * list as well. Offsets from 107 on hold only while the reflection name is empty: a name of n
 * bytes moves what follows by n.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/settings_file.h"
#include "style/style.h"
#include "support/style_fixtures.h"
#include "support/test_files.h"
#include "support/test_host.h"

namespace {

// Each byte is widened before its shift, because a uint8_t promotes to int and a top byte of 0x80
// or more shifted by 24 would not fit there. The stored bytes 00 00 FF FF give 0xFFFF0000.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Takes the four bytes as the float's bit pattern, with no numeric conversion: 0x3F800000 reads as
// 1.0.
float F32At(const std::vector<uint8_t>& b, size_t at) { return std::bit_cast<float>(U32At(b, at)); }
// Stores the low byte first, the inverse of U16At: 300 is 0x012C and becomes 2C 01. The buffer
// must already reach past the value, as nothing grows here.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// GoogleTest builds a new fixture for each test, so each one gets its own temporary folder and a
// single preset path in it, which Written() and ReadBack() both overwrite.
struct SettingsFileTest : StyleRunTest {
    TempFolder dir;
    std::string file;

    void SetUp() override {
        StyleRunTest::SetUp();
        file = dir / "preset.qbx";
    }
    // Writes a real TIFF of two pixels, three bytes each, since images are loaded by path. The
    // entry belongs to the session's list, so a pointer kept from here must not be used after
    // ReleaseImageList().
    ImageEntry* Image(const std::string& path) {
        EXPECT_TRUE(WriteTiff(path, 2, 1, 3, {1, 2, 3, 4, 5, 6}));
        return LoadImage(path.c_str(), false);
    }
    // Appends at the tail, so the order of calls is the order of the records in the file, and the
    // index by which shared placements are stored. Callers may go on changing the returned entry
    // until they write the file.
    MapEntry* AddMap(uint32_t flags, ImageEntry* image = nullptr) {
        MapEntry* e = NewMapEntry();
        e->flagWord = flags;
        e->amount = 255;
        e->image = image;
        AppendMapEntry(&s->maps, e);
        return e;
    }
    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a
    // failed write the caller still goes on with whatever the file holds.
    std::vector<uint8_t> Written() {
        EXPECT_TRUE(WriteSettingsFile(file.c_str()));
        return ReadBytes(file);
    }
    // Reads on top of the current style without resetting it, which is how tests see the fields
    // that a read leaves alone. A test that needs a known start calls SetStyleDefaults() itself.
    bool ReadBack(const std::vector<uint8_t>& bytes) {
        WriteBytes(file, bytes);
        return ReadSettingsFile(file.c_str());
    }
    static const std::vector<std::string>& Messages() { return TestHost::Messages(); }
};

// The 111 bytes are 4 of signature, two bevels of 8, three materials of 11, 4 more bytes, three
// lights of 16, the 2-byte length of the reflection name and the 4-byte map count. Other tests
// rely on the last two, at 105 and 107.
TEST_F(SettingsFileTest, DefaultsWriteTheFixedPartAndNothingElse) {
    std::vector<uint8_t> b = Written();
    ASSERT_EQ(b.size(), 111u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "QBF");
    EXPECT_EQ(b[3], 0xA0);
    // Inner bevel: size, depth, miter limit, then the contour word.
    EXPECT_EQ(U16At(b, 4), 10);
    EXPECT_EQ(U16At(b, 6), 100);
    EXPECT_EQ(U16At(b, 8), 100);
    EXPECT_EQ(U16At(b, 10), 0);
    EXPECT_EQ(U16At(b, 12), 20);
    // Materials start at 20, 31 and 42 and keep their link 7 bytes in, which gives 27, 38 and 49
    // for the links.
    EXPECT_EQ(U32At(b, 20), 0xFFFFFFFFu);  // Main colour
    EXPECT_EQ(b[24], 36);
    EXPECT_EQ(b[25], 100);
    EXPECT_EQ(U32At(b, 27), 0xFFFFFFFFu);  // Main's link -1
    EXPECT_EQ(U32At(b, 38), 0u);           // Inner Bevel's link 0
    EXPECT_EQ(U32At(b, 49), 1u);           // Outer Bevel's link 1
    // A light is a colour word and three floats, 16 bytes, so the lights start at 57, 73 and 89
    // and the name length follows at 105.
    EXPECT_EQ(U32At(b, 57), 0xFFFF0000u);  // light 1 red
    EXPECT_FLOAT_EQ(F32At(b, 61), 0.57735026f);
    EXPECT_EQ(U32At(b, 89), 0xFF00FF00u);  // light 3 green
    EXPECT_EQ(U16At(b, 105), 0);           // no reflection image
    EXPECT_EQ(U32At(b, 107), 0u);          // no maps
}

// Each case patches a default file and checks what the style gets.
TEST_F(SettingsFileTest, OutOfRangeValuesAreClampedOrMadeHarmless) {
    // The contour word has the contour number in its low byte and the join in the two bits above
    // it; 0x0C00 are the flips. So 0x0C31 is contour 49 with both flips, and only the number falls
    // back to 0, while 0x0305 is join 3 with contour 5 and only the join does. In the "limits
    // themselves" case the bytes compared are the struct's, where the miter limit comes last; in
    // the file it precedes the contour word.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> patch;
        std::function<void(const StyleParameters&)> check;
    } cases[] = {
        {"inner size 300", [](auto& b) { PutU16(b, 4, 300); }, [](auto& st) { EXPECT_EQ(st.bevels[0].size, 250); }},
        {"outer size 251", [](auto& b) { PutU16(b, 12, 251); }, [](auto& st) { EXPECT_EQ(st.bevels[1].size, 250); }},
        {"inner depth 1001", [](auto& b) { PutU16(b, 6, 1001); }, [](auto& st) { EXPECT_EQ(st.bevels[0].depth, 1000); }},
        {"outer miter 65535", [](auto& b) { PutU16(b, 16, 65535); }, [](auto& st) { EXPECT_EQ(st.bevels[1].miterLimit, 2500); }},
        {"limits themselves", [](auto& b) { PutU16(b, 4, 250), PutU16(b, 6, 1000), PutU16(b, 8, 2500); },
         [](auto& st) { EXPECT_EQ(memcmp(&st.bevels[0], "\xFA\0\xE8\x03\0\0\xC4\x09", 8), 0); }},
        {"contour 49 straight, flips kept", [](auto& b) { PutU16(b, 10, 0x0C31); },
         [](auto& st) { EXPECT_EQ(st.bevels[0].contourWord, 0x0C00); }},
        {"join 3 round", [](auto& b) { PutU16(b, 18, 0x0305); }, [](auto& st) { EXPECT_EQ(st.bevels[1].contourWord, 0x0005); }},
        {"join 2 and contour 48 stay", [](auto& b) { PutU16(b, 18, 0x0230); },
         [](auto& st) { EXPECT_EQ(st.bevels[1].contourWord, 0x0230); }},
        {"link 5", [](auto& b) { PutU32(b, 38, 5); }, [](auto& st) { EXPECT_EQ(st.materialLinks[1], -1); }},
        {"link -7", [](auto& b) { PutU32(b, 27, uint32_t(-7)); }, [](auto& st) { EXPECT_EQ(st.materialLinks[0], -1); }},
        {"self link", [](auto& b) { PutU32(b, 49, 2); }, [](auto& st) { EXPECT_EQ(st.materialLinks[2], -1); }},
        {"cycle", [](auto& b) { PutU32(b, 38, 2), PutU32(b, 49, 1); },
         [](auto& st) {
             // Clearing either link is enough to break the loop between materials 1 and 2, so the
             // test leaves open which one goes.
             StyleParameters copy = st;
             EXPECT_TRUE(copy.materialLinks[1] == -1 || copy.materialLinks[2] == -1);
             EXPECT_EQ(memcmp(copy.materialLinks, st.materialLinks, sizeof copy.materialLinks), 0);
         }},
    };
    const std::vector<uint8_t> defaults = Written();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's read, so that each patch acts on a default style and a
        // default file.
        SetStyleDefaults(*s);
        std::vector<uint8_t> b = defaults;
        c.patch(b);
        ASSERT_TRUE(ReadBack(b));
        c.check(*s);
    }
}

TEST_F(SettingsFileTest, OtherFilesAndMissingFiles) {
    // 77 is not the default of 10, so it would show both a read that changed the size and one that
    // reset the style.
    s->bevels[0].size = 77;
    EXPECT_TRUE(ReadBack({'Q', 'B', 'X', 0, 1, 2}));  // not a settings file: nothing changes
    EXPECT_EQ(s->bevels[0].size, 77);
    // Two bytes are too short for a signature and count as a failed read, unlike the six bytes
    // above, whose foreign signature counts as success.
    EXPECT_FALSE(ReadBack({'Q', 'B'}));
    std::string missing = dir / "none.qbx";
    EXPECT_FALSE(ReadSettingsFile(missing.c_str()));
    EXPECT_EQ(s->bevels[0].size, 77);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsFileTest, ReflectionImageIsNamedKeptOrReported) {
    ImageEntry* before = Image(dir / "before.tif");
    ImageEntry* chosen = Image(dir / "chosen.tif");
    s->reflectionImage = chosen;
    std::vector<uint8_t> named = Written();
    EXPECT_EQ(U16At(named, 105), (dir / "chosen.tif").size());

    s->reflectionImage = nullptr;
    std::vector<uint8_t> empty = Written();
    s->reflectionImage = before;
    ASSERT_TRUE(ReadBack(empty));
    EXPECT_EQ(s->reflectionImage, before);  // an empty name keeps the image

    // The stored path leads back to the entry already in the list, so the pointers are equal and
    // not just the names.
    ASSERT_TRUE(ReadBack(named));
    EXPECT_EQ(s->reflectionImage, chosen);

    std::remove((dir / "chosen.tif").c_str());
    // With the file gone but the entry still listed, the path could be found again in memory. The
    // style's pointer is cleared next because its entry has been released.
    ReleaseImageList();
    s->reflectionImage = nullptr;
    ASSERT_TRUE(ReadBack(named));
    EXPECT_EQ(s->reflectionImage, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Couldn't find reflection image file " + dir / "chosen.tif"});
}

TEST_F(SettingsFileTest, MoreThan1024MapsReadAsNone) {
    // The one real record lets the two counts be told apart: 1025 drops even this one, 1024 keeps
    // it and stops at the end of the file.
    AddMap(kMapColor);
    std::vector<uint8_t> b = Written();
    PutU32(b, 107, 1025);
    ASSERT_TRUE(ReadBack(b));
    EXPECT_EQ(s->maps, nullptr);
    PutU32(b, 107, 1024);  // counts up to 1024 are read, as far as the file goes
    ASSERT_TRUE(ReadBack(b));
    ASSERT_NE(s->maps, nullptr);
    EXPECT_EQ(s->maps->next, nullptr);
}

// Images in the module's Maps folder are stored by file name and found there again, whichever
// system's separators the stored name uses. Others keep their full path, and a missing one is
// reported with it while its entry stays.
TEST_F(SettingsFileTest, ImageNamesAndTheirLookup) {
    MapsFolderFiles maps;
    // The process id keeps test runs that share the Maps folder from using each other's file.
    const std::string base = "qb_stone_" + std::to_string(getpid());
    ImageEntry* stone = Image(maps.Add(base + ".tif"));
    ImageEntry* elsewhere = Image(dir / "elsewhere.tif");
    ASSERT_NE(stone, nullptr);
    AddMap(kMapColor | kFlagMain, stone);
    AddMap(kMapOpacity | kFlagMain, elsewhere);
    std::vector<uint8_t> b = Written();
    // A map record is 32 fixed bytes, a 2-byte name length and the name, so the first length is at
    // 111 + 32 = 143. The + 4 below counts ".tif".
    const size_t name1 = 111 + 32;
    ASSERT_EQ(U16At(b, name1), base.size() + 4);
    EXPECT_EQ(std::string(b.begin() + name1 + 2, b.begin() + long(name1 + 2 + base.size() + 4)), base + ".tif");
    const size_t name2 = name1 + 2 + base.size() + 4 + 32;
    EXPECT_EQ(U16At(b, name2), (dir / "elsewhere.tif").size());

    std::remove((dir / "elsewhere.tif").c_str());
    // The maps go before the images they point to. With both lists empty, the read has to find the
    // files on disk again.
    ReleaseMapList(&s->maps);
    ReleaseImageList();
    ASSERT_TRUE(ReadBack(b));
    ASSERT_NE(s->maps, nullptr);
    ASSERT_NE(s->maps->image, nullptr);
    EXPECT_EQ(std::string(s->maps->image->path), maps.folder() + base + ".tif");
    ASSERT_NE(s->maps->next, nullptr);
    EXPECT_EQ(s->maps->next->image, nullptr);
    EXPECT_EQ(s->maps->next->flagWord, kMapOpacity | kFlagMain);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Couldn't find image file " + dir / "elsewhere.tif"});

    // A preset written elsewhere names the same file with a folder of its own.
    for (std::string name : {"C:\\Quillbend\\Maps\\" + base + ".tif", "/opt/qb/Maps/" + base + ".tif"}) {
        SCOPED_TRACE(name);
        // Keeps everything up to the first record's name length and puts a new length and name
        // there. The second record is cut off, so the count is set to 1. The length's high byte is
        // 0, which holds for names under 256 bytes.
        std::vector<uint8_t> other(b.begin(), b.begin() + long(name1));
        other.push_back(uint8_t(name.size())), other.push_back(0);
        other.insert(other.end(), name.begin(), name.end());
        PutU32(other, 107, 1);
        ReleaseMapList(&s->maps);
        ASSERT_TRUE(ReadBack(other));
        ASSERT_NE(s->maps, nullptr);
        ASSERT_NE(s->maps->image, nullptr);
        EXPECT_EQ(s->maps->image, FindImage((maps.folder() + base + ".tif").c_str()));
    }
}

TEST_F(SettingsFileTest, PositionsAndSharedPlacementsAreStoredForTheDocument) {
    // Map centres are kept relative to the render rectangle and stored relative to the document:
    // 40 + 100 = 140 across and 30 + 200 = 230 down.
    host.session().renderRect[0] = 200;  // top
    host.session().renderRect[1] = 100;  // left
    MapEntry* a = AddMap(kMapColor);
    a->centerX = 40, a->centerY = 30;
    AddMap(kMapColor)->mapping.entry = a;
    MapEntry* c = AddMap(kMapColor);
    c->mapping.mode = kMappingTile;
    AddMap(kMapColor)->mapping.entry = c;
    std::vector<uint8_t> b = Written();
    const size_t first = 111;
    EXPECT_EQ(F32At(b, first + 12), 140.0f);
    EXPECT_EQ(F32At(b, first + 16), 230.0f);
    // A map with its own placement stores its mode, one that shares stores 3 plus the index of the
    // map it follows. The second follows index 0 and gives 3, the fourth follows index 2 and gives
    // 5. Records without a name are 34 bytes apart.
    uint32_t mappings[4];
    for (int k = 0; k < 4; ++k) mappings[k] = U32At(b, first + 34 * size_t(k) + 8);
    EXPECT_EQ(mappings[0], 0u);
    EXPECT_EQ(mappings[1], 3u);
    EXPECT_EQ(mappings[2], 2u);
    EXPECT_EQ(mappings[3], 5u);

    // Read back as stored: document positions, mapping numbers not yet resolved.
    ASSERT_TRUE(ReadBack(b));
    EXPECT_EQ(s->maps->centerX, 140.0f);
    EXPECT_EQ(s->maps->centerY, 230.0f);
    EXPECT_EQ(s->maps->next->mapping.mode, 3u);
    EXPECT_EQ(s->maps->next->mapping.entry, nullptr);
}

TEST_F(SettingsFileTest, FailedSavesLeaveNoFileAndKeepTheOldOne) {
    std::string nowhere = dir / "no such folder/preset.qbx";
    EXPECT_FALSE(WriteSettingsFile(nowhere.c_str()));
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    const std::vector<uint8_t> old{'o', 'l', 'd'};
    WriteBytes(file, old);
    // The allocation failure is switched off again before the checks, so that it cannot reach
    // later code.
    TestHost::FailAllocation(1);
    EXPECT_FALSE(WriteSettingsFile(file.c_str()));
    TestHost::FailAllocation(0);
    EXPECT_EQ(ReadBytes(file), old);
    // One directory entry means that just the old preset is left, with no partial or temporary
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A file with a reflection image and two maps, cut at every length: inside the fixed part, the
// name or the count the read fails and nothing changes, though a file cut after the name has
// loaded the image (or reported it missing); inside the map records the complete records are
// kept.
TEST_F(SettingsFileTest, EveryTruncationBehavesAsTabled) {
    ImageEntry* refl = Image(dir / "r.tif");
    ImageEntry* img = Image(dir / "m.tif");
    s->reflectionImage = refl;
    AddMap(kMapColor | kFlagMain, img)->centerX = 5;
    AddMap(kMapBump | kFlagOuter)->centerX = 6;
    const std::vector<uint8_t> full = Written();
    // With a path of 20 bytes, mapsAt is 131, second is 131 + 34 + 20 = 185 and the full file has
    // 219 bytes.
    const size_t n = (dir / "r.tif").size();
    const size_t mapsAt = 111 + n, second = mapsAt + 34 + (dir / "m.tif").size();
    ASSERT_EQ(full.size(), second + 34);

    ReleaseMapList(&s->maps);
    ReleaseImageList();
    SetStyleDefaults(*s);
    s->reflectionImage = nullptr;
    // Differs from the default and from the stored size, so a failed read that touched the bevels
    // would show.
    s->bevels[0].size = 3;
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        bool ok = ReadBack(std::vector<uint8_t>(full.begin(), full.begin() + long(len)));
        if (len < mapsAt) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(s->bevels[0].size, 3);
            EXPECT_EQ(s->maps, nullptr);
            EXPECT_EQ(s->reflectionImage, nullptr);
            // The lengths must rise for this check: once the name is complete at 107 + n, the
            // image is loaded and stays listed for the rest of the loop.
            if (len < 107 + n) EXPECT_EQ(gSession->imageList, nullptr);
            else EXPECT_NE(FindImage((dir / "r.tif").c_str()), nullptr);
            continue;
        }
        ASSERT_TRUE(ok);
        // A record counts only when its last byte is there, so one byte less than the full file
        // still gives one map.
        size_t expected = len < second ? 0 : len < second + 34 ? 1 : 2;
        size_t got = 0;
        for (MapEntry* e = s->maps; e; e = e->next) ++got;
        EXPECT_EQ(got, expected);
        if (got) {
            EXPECT_EQ(s->maps->centerX, 5.0f);
        }
        EXPECT_NE(s->reflectionImage, nullptr);
        s->bevels[0].size = 3;
    }
    EXPECT_TRUE(Messages().empty());

    std::remove((dir / "r.tif").c_str());
    ReleaseImageList();
    s->reflectionImage = nullptr;
    // Cut right after the name and before the count: the read fails, yet the missing image has
    // already been reported.
    EXPECT_FALSE(ReadBack(std::vector<uint8_t>(full.begin(), full.begin() + long(107 + n))));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Couldn't find reflection image file " + dir / "r.tif"});
}

// Names too long to read are passed over, so the fields after them stay in step.
TEST_F(SettingsFileTest, OverlongNamesAreSkippedInStep) {
    AddMap(kMapColor)->amount = 11;
    AddMap(kMapOpacity)->amount = 22;
    std::vector<uint8_t> b = Written();
    const std::string longName(300, 'x');
    // Works on a copy, so each case starts from the same bytes. The name replaced is empty, so
    // inserting 300 bytes after its length keeps the rest of the file intact.
    auto splice = [&](std::vector<uint8_t> v, size_t at) {
        PutU16(v, at, uint16_t(longName.size()));
        v.insert(v.begin() + long(at) + 2, longName.begin(), longName.end());
        return v;
    };
    // 105 is the reflection name's length and 143 the first map's. The amounts 11 and 22 come out
    // right only if exactly 300 bytes are passed over.
    for (size_t at : {size_t(105), size_t(111 + 32)}) {
        SCOPED_TRACE(at);
        ReleaseMapList(&s->maps);
        ASSERT_TRUE(ReadBack(splice(b, at)));
        ASSERT_NE(s->maps, nullptr);
        ASSERT_NE(s->maps->next, nullptr);
        EXPECT_EQ(s->maps->amount, 11);
        EXPECT_EQ(s->maps->image, nullptr);
        EXPECT_EQ(s->maps->next->amount, 22);
        EXPECT_EQ(s->reflectionImage, nullptr);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsFileTest, RandomStylesSurviveTheRoundTrip) {
    std::vector<ImageEntry*> images{Image(dir / "a.tif"), Image(dir / "b.tif")};
    host.session().renderRect[0] = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        ReleaseMapList(&s->maps);
        RandomStyle(*s, seed, images);
        // This copy shares the map list, which is released below, so the maps are copied
        // separately before that. Its `maps` pointer must not be followed later.
        const StyleParameters written = *s;
        const std::vector<MapEntry> maps = CopyMaps(s->maps);
        ASSERT_TRUE(WriteSettingsFile(file.c_str()));
        ReleaseMapList(&s->maps);
        SetStyleDefaults(*s);
        s->flags = written.flags;  // the file carries neither the flags nor the render mode
        s->renderMode = written.renderMode;
        // An empty stored name keeps the image already set, so a leftover one would pass for a
        // value read from the file.
        s->reflectionImage = nullptr;
        ASSERT_TRUE(ReadSettingsFile(file.c_str()));
        ExpectSameStyle(*s, written);
        ExpectSameMaps(s->maps, maps.empty() ? nullptr : &maps[0]);
    }
}

// Random files, and valid files with random bytes changed, read without fault (the sanitizer
// build checks every access).
TEST_F(SettingsFileTest, RandomBytesReadSafely) {
    AddMap(kMapColor, Image(dir / "a.tif"));
    AddMap(kMapBump);
    const std::vector<uint8_t> valid = Written();
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> b;
        if (round % 2) {
            b.resize(rng() % 400);
            for (uint8_t& x : b) x = uint8_t(rng());
            // Without the signature a read stops early and changes nothing, so the random bytes
            // after it would go untested.
            if (b.size() >= 3) memcpy(b.data(), "QBF", 3);
        } else {
            b = valid;
            for (int k = 0; k < 4; ++k) b[rng() % b.size()] = uint8_t(rng());
        }
        // The result is ignored because either outcome is fine for damaged input. What must hold
        // after each round is that no link is below -1.
        ReadBack(b);
        for (int c = 0; c < 3; ++c) EXPECT_GE(s->materialLinks[c], -1);
    }
}

}  // namespace
