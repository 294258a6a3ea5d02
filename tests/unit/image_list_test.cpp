/*
 * Exercises two sources of image entries: TIFF files read by LoadImage and the host document's
 * layer read by BackgroundImage. The tests write small files or install a FakeDocument, then
 * compare planes, flags and list links with values worked out by hand. Both sources put their
 * entries into the session's one linked list, which teardown releases before it requires that no
 * host block is live, so a leak fails the test that caused it. Failures are forced through
 * switches that outlast a single call, so a test must turn them off again before it goes on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "maps/background_image.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"
#include "support/test_files.h"
#include "support/test_host.h"

namespace {

struct ImageListTest : testing::Test {
    TestHost host;
    TempFolder dir;
    void SetUp() override {
        host.CaptureMessages();
        TIFFSetWarningHandler(nullptr);  // keep the test output readable; errors still print
        ASSERT_TRUE(EnsureStyleRecord());
    }
    // Only the image list is released here. A test that appends map entries has to release them
    // itself before it ends.
    void TearDown() override {
        ReleaseImageList();
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
    std::string Tiff(const std::string& name, uint32_t w, uint32_t h, int samples,
                     const std::vector<uint8_t>& px) {
        // A failed write is recorded with EXPECT because the ASSERT macros can't be used in a
        // function that returns a value.
        std::string p = dir / name;
        EXPECT_TRUE(WriteTiff(p, w, h, samples, px));
        return p;
    }
    static int ListLength() {
        int n = 0;
        for (ImageEntry* e = gSession->imageList; e; e = e->next) ++n;
        return n;
    }
};

// The planes lie one after another in a single block, PlaneSize bytes each, so in a 2 x 2 image
// plane 2 starts at byte 8. k isn't checked against the number of planes the entry has.
std::vector<uint8_t> Plane(const ImageEntry* e, int k) {
    const uint8_t* p = e->planes + size_t(k) * PlaneSize(*e);
    return std::vector<uint8_t>(p, p + PlaneSize(*e));
}

// 2 x 2 images; the pixels read top-left, top-right, bottom-left, bottom-right.
TEST_F(ImageListTest, PlanesAndFlagsFollowTheFile) {
    // The input is interleaved and the expected output planar: the rgb pixels 1 2 3, 4 5 6, 7 8 9,
    // 10 11 12 give a first plane of 1, 4, 7, 10. The last gray alpha pixel keeps its 40 beside
    // alpha 128, so samples aren't scaled by alpha. Three samples that agree in every pixel
    // collapse to one intensity plane, and the color flag stays off.
    struct Case {
        const char* name;
        int samples;
        std::vector<uint8_t> pixels;
        uint8_t flags;
        std::vector<std::vector<uint8_t>> planes;
    } cases[] = {
        {"gray", 1, {10, 20, 30, 40}, kImageIntensity, {{10, 20, 30, 40}}},
        {"gray alpha", 2, {10, 255, 20, 255, 30, 255, 40, 128},
         kImageIntensity | kImageAlpha, {{10, 20, 30, 40}, {255, 255, 255, 128}}},
        {"rgb", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, kImageColor,
         {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}}},
        {"rgba", 4, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255},
         kImageColor | kImageAlpha, {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}, {255, 255, 255, 255}}},
        {"equal rgb is gray", 3, {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6}, kImageIntensity, {{9, 8, 7, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = Tiff(std::string(c.name) + ".tif", 2, 2, c.samples, c.pixels);
        ImageEntry* e = LoadImage(p.c_str(), false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, 2);
        EXPECT_EQ(e->height, 2);
        EXPECT_EQ(e->imageFlags, c.flags);
        EXPECT_STREQ(e->path, p.c_str());
        for (size_t k = 0; k < c.planes.size(); ++k) EXPECT_EQ(Plane(e, int(k)), c.planes[k]) << k;
        // The block must hold exactly the expected planes of 4 bytes each, which catches a spare
        // plane the loop above wouldn't look at.
        EXPECT_EQ(BlockSize(e->planes), c.planes.size() * 4);
        // Without color the first plane serves as the intensity plane too. Both pointers name the
        // same block, so it may be freed only once.
        if (!(c.flags & kImageColor)) {
            EXPECT_EQ(e->intensityPlane, e->planes);
        }
    }
    EXPECT_TRUE(TestHost::Messages().empty());
}

TEST_F(ImageListTest, SecondLoadSharesTheEntryAndAddsIntensity) {
    std::string p = Tiff("Stone.tif", 2, 1, 3, {10, 200, 30, 90, 40, 50});
    ImageEntry* e = LoadImage(p.c_str(), false);
    ASSERT_NE(e, nullptr);
    // With false as the second argument a color image gets no intensity plane; the second load
    // below asks for it.
    EXPECT_EQ(e->imageFlags, kImageColor);
    EXPECT_EQ(e->intensityPlane, nullptr);
    // Only the file name changes case. Where file names are case-sensitive no such file exists, so
    // the match has to come from the list and not from the disk.
    std::string upper = dir.path() + "/STONE.TIF";
    EXPECT_EQ(LoadImage(upper.c_str(), true), e);
    EXPECT_EQ(e->imageFlags, kImageColor | kImageIntensity);
    // The intensity is the largest of a pixel's three samples: 10, 200, 30 gives 200 and 90, 40,
    // 50 gives 90.
    EXPECT_EQ(std::vector<uint8_t>(e->intensityPlane, e->intensityPlane + 2), (std::vector<uint8_t>{200, 90}));
    EXPECT_EQ(ListLength(), 1);
}

TEST_F(ImageListTest, UnreadableFilesAreRefusedWithTheirPath) {
    std::string rgb = Tiff("good.tif", 4, 4, 3, std::vector<uint8_t>(48, 7));
    std::vector<uint8_t> good = ReadBytes(rgb);
    // The third case keeps just the 8-byte TIFF header, which points to a directory that isn't
    // there. The fourth has 43 where classic TIFF has 42; that is the BigTIFF number, whose header
    // takes 16 bytes, so these 8 end too soon.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.tif", {}},
        {"text.tif", {'h', 'e', 'l', 'l', 'o'}},
        {"header only.tif", {good.begin(), good.begin() + 8}},
        {"bad magic.tif", {'I', 'I', 43, 0, 8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below belongs to this load alone.
        TestHost::Messages().clear();
        std::string p = dir / c.name;
        WriteBytes(p, c.bytes);
        EXPECT_EQ(LoadImage(p.c_str(), true), nullptr);
        ASSERT_EQ(TestHost::Messages().size(), 1u);
        EXPECT_EQ(TestHost::Messages()[0], "Could not read " + p + "!");
    }
    // A well-formed file whose samples libtiff can't turn into RGBA: the raster and entry
    // are released again.
    std::string twelve = dir / "12bit.tif";
    TIFF* tif = TIFFOpen(twelve.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 12);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Two 12-bit samples make 24 bits, so a row is 3 bytes.
    uint8_t row[3] = {1, 2, 3};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    TIFFClose(tif);
    TestHost::Messages().clear();
    EXPECT_EQ(LoadImage(twelve.c_str(), false), nullptr);
    EXPECT_EQ(TestHost::Messages(), std::vector<std::string>{"Could not read " + twelve + "!"});
    // Checked here and not left to teardown, which would first release an entry that had wrongly
    // stayed in the list.
    EXPECT_EQ(TestHost::LiveBlocks(), 0);

    std::string missing = dir / "missing.tif";
    EXPECT_EQ(LoadImage(missing.c_str(), false), nullptr);
    EXPECT_EQ(ListLength(), 0);
}

// Width and height go into 16-bit fields; a header claiming more is refused before anything
// is allocated for it, and 32769 x 32769, whose raster size wraps to 262 148 bytes in 32 bits,
// must not get a raster at all.
TEST_F(ImageListTest, SizesThatDontFitAreRefused) {
    // 65536 and 70000 exceed the 65535 a 16-bit field can hold and are refused with a message.
    // 32769 fits, so that case gets past the field limit and ends silently with memFullErr
    // instead.
    struct Case {
        uint32_t w, h;
        bool message;
    } cases[] = {{65536, 1, true}, {1, 70000, true}, {32769, 32769, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::string p = dir / "big.tif";
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // All rows go into one strip, so the single raw write below covers the file's whole strip
        // table.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.h);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        uint8_t run[] = {0x81, 0};  // a short strip: it is never read
        TIFFWriteRawStrip(tif, 0, run, sizeof run);
        TIFFClose(tif);
        TestHost::Messages().clear();
        // Reset so that a memFullErr found below was set by this load.
        host.setResult(0);
        // Counted just before the load, so the comparison covers nothing but what LoadImage
        // allocates.
        long before = TestHost::Allocations();
        EXPECT_EQ(LoadImage(p.c_str(), false), nullptr);
        EXPECT_EQ(TestHost::Allocations(), before);
        EXPECT_EQ(TestHost::Messages().size(), c.message ? 1u : 0u);
        if (!c.message) {
            EXPECT_EQ(host.result(), hostapi::memFullErr);
        }
    }
    EXPECT_EQ(ListLength(), 0);
}

// Every allocation of a load may fail: nothing is added and nothing leaks. Only a failed
// entry allocation speaks (the image couldn't be read); the raster and planes are silent.
TEST_F(ImageListTest, FailedAllocationsLeaveNothingBehind) {
    std::string p = Tiff("rgba.tif", 3, 2, 4, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9});
    // The allocations come in the order raster, entry, planes, intensity plane. The image has to
    // be in color for the fourth to happen: a gray one would use its first plane as the intensity.
    for (long k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        TestHost::Messages().clear();
        TestHost::FailAllocation(k);
        ImageEntry* e = LoadImage(p.c_str(), true);
        // Turned off before the checks, as MakeIntensityPlane below has to allocate successfully.
        TestHost::FailAllocation(0);
        if (k == 4) {  // the intensity plane: the entry stays without it
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->imageFlags, kImageColor | kImageAlpha);
            EXPECT_EQ(ListLength(), 1);
            // The entry left by the failed fourth allocation is still usable: the missing plane
            // can be made later from its color planes.
            EXPECT_TRUE(MakeIntensityPlane(e));
            break;
        }
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(ListLength(), 0);
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
        EXPECT_EQ(TestHost::Messages().size(), k == 2 ? 1u : 0u);
    }
}

TEST_F(ImageListTest, OrphansAreDiscardedUsedImagesStay) {
    // a is used by the style's reflection image and c by a map entry, so both kinds of use must
    // count; b and d have no user. The survivors keep their load order, with c's link ending the
    // list.
    ImageEntry* a = LoadImage(Tiff("a.tif", 1, 1, 1, {1}).c_str(), false);
    ImageEntry* b = LoadImage(Tiff("b.tif", 1, 1, 1, {2}).c_str(), false);
    ImageEntry* c = LoadImage(Tiff("c.tif", 1, 1, 1, {3}).c_str(), false);
    ImageEntry* d = LoadImage(Tiff("d.tif", 1, 1, 1, {4}).c_str(), false);
    StyleParameters& s = *Style();
    MapEntry* m = NewMapEntry();
    m->image = c;
    AppendMapEntry(&s.maps, m);
    s.reflectionImage = a;
    DiscardOrphanImages();
    EXPECT_EQ(gSession->imageList, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, nullptr);
    (void)b, (void)d;
    // Both users let go of their images first, so neither the style nor a map still points at an
    // entry when the list is released.
    ReleaseMapList(&s.maps);
    s.reflectionImage = nullptr;
    ReleaseImageList();
    EXPECT_EQ(gSession->imageList, nullptr);
}

// ---- the background image --------------------------------------------------------------------

// A document of 8-bit channels whose ports hand out pixels from vectors.
struct FakeDocument {
    // desc.port holds the address of its own Channel, which is how Read finds the pixels. A
    // Channel must therefore stay where it was when Fill ran: copying the document or resizing
    // colour would leave ports pointing at the old place.
    struct Channel {
        std::vector<uint8_t> pixels;
        hostapi::ReadChannelDesc desc{};
    };
    int32_t width, height;
    std::vector<Channel> colour;
    Channel transparency;
    hostapi::ReadImageDocumentDesc doc{};
    // Static because the host's procedures are plain functions without an object to look in. The
    // values carry over from one document to the next, so tests reset them.
    static inline bool failRead = false;
    static inline int reads = 0;

    static hostapi::SPErr CanRead(hostapi::ChannelReadPort, hostapi::Boolean* can) {
        *can = true;
        return 0;
    }
    // Copies the rectangle so that its top-left pixel lands at data[0], with rowBits / 8 bytes
    // from row to row. For columns 2-5 of rows 0-1 in a document 6 wide, pixel (3, 1) is taken
    // from pixels[9] and goes one byte into the second row. The rectangle isn't clipped, so
    // callers must stay inside the channel. Failing calls are counted as well.
    static hostapi::SPErr Read(hostapi::ChannelReadPort port, int32_t, hostapi::VRect* r,
                               const hostapi::PixelMemoryDesc* d) {
        ++reads;
        if (failRead) return -1;
        const Channel* c = reinterpret_cast<const Channel*>(port);
        // The bounds start at column 0, so right is also the width of a row.
        const int32_t docWidth = c->desc.bounds.right;
        for (int32_t y = r->top; y < r->bottom; ++y)
            for (int32_t x = r->left; x < r->right; ++x)
                static_cast<uint8_t*>(d->data)[(y - r->top) * (d->rowBits / 8) + (x - r->left)] =
                    c->pixels[size_t(y * docWidth + x)];
        return 0;
    }
    static hostapi::PSChannelPortsSuite1 Suite() {
        hostapi::PSChannelPortsSuite1 s{};  // the procedures the module reads with, no others
        s.CanRead = CanRead;
        s.ReadPixelsFromLevel = Read;
        return s;
    }
    hostapi::PSChannelPortsSuite1 suite = Suite();

    // The channels get the bases 40, 80, 120 and so on, and the transparency 200, so a value tells
    // which plane it came from. colour has its final size before the descriptors are linked, which
    // keeps the next pointers valid. At least one channel is required, since colour[0] heads the
    // chain.
    FakeDocument(int32_t w, int32_t h, int channels, bool alpha) : width(w), height(h), colour(size_t(channels)) {
        for (int k = 0; k < channels; ++k) Fill(colour[size_t(k)], uint8_t(40 * (k + 1)));
        Fill(transparency, 200);
        for (size_t k = 0; k + 1 < colour.size(); ++k) colour[k].desc.next = &colour[k + 1].desc;
        doc.targetCompositeChannels = &colour[0].desc;
        doc.targetTransparency = alpha ? &transparency.desc : nullptr;
    }
    // Pixel (x, y) holds base + x + 10 y.
    void Fill(Channel& c, uint8_t base) {
        c.pixels.resize(size_t(width * height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) c.pixels[size_t(y * width + x)] = uint8_t(base + x + 10 * y);
        c.desc.port = reinterpret_cast<hostapi::ChannelReadPort>(&c);
        // VRect runs top, left, bottom, right, hence height before width.
        c.desc.bounds = hostapi::VRect{0, 0, height, width};
        c.desc.depth = 8;
        c.desc.target = true;
    }
    // The host records keep pointers into this object, so it must outlive the BackgroundImage
    // calls made on it. renderRect holds top, left, height and width, unlike a VRect, which ends
    // in bottom and right.
    void Install(TestHost& host, int16_t top, int16_t left, int16_t h, int16_t w) {
        host.filterRecord().documentInfo = &doc;
        host.session().channelPorts = &suite;
        host.session().targetColorPlaneCount = int32_t(colour.size());
        int32_t rect[4] = {top, left, h, w};
        memcpy(host.session().renderRect, rect, sizeof rect);
    }
};

TEST_F(ImageListTest, BackgroundIsTheTargetLayerClippedToIt) {
    FakeDocument doc(6, 5, 3, true);
    doc.Install(host, -1, 2, 3, 10);  // rows -1..1, columns 2..11: clipped to rows 0-1, columns 2-5
    ImageEntry* e = BackgroundImage();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->path, "Background");
    EXPECT_EQ(e->width, 4);
    EXPECT_EQ(e->height, 2);
    EXPECT_EQ(e->imageFlags, kImageColor | kImageAlpha);
    // The first pixel is column 2 of row 0: 40 + 2 + 0 = 42, and the second row starts with 40 + 2
    // + 10 = 52. Planes 2 and 3 show the same positions from the bases 120 and 200, plane 3 being
    // the transparency.
    EXPECT_EQ(Plane(e, 0), (std::vector<uint8_t>{42, 43, 44, 45, 52, 53, 54, 55}));
    EXPECT_EQ(Plane(e, 2), (std::vector<uint8_t>{122, 123, 124, 125, 132, 133, 134, 135}));
    EXPECT_EQ(Plane(e, 3), (std::vector<uint8_t>{202, 203, 204, 205, 212, 213, 214, 215}));
    EXPECT_EQ(e->intensityPlane, nullptr);
}

TEST_F(ImageListTest, GrayDocumentGivesThreeEqualPlanes) {
    FakeDocument doc(3, 2, 1, false);
    doc.Install(host, 0, 0, 2, 3);
    ImageEntry* e = BackgroundImage();
    ASSERT_NE(e, nullptr);
    // The background stays a color image even though its planes are equal, while a file with equal
    // samples is reduced to one intensity plane.
    EXPECT_EQ(e->imageFlags, kImageColor);
    std::vector<uint8_t> gray{40, 41, 42, 50, 51, 52};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Plane(e, k), gray) << k;
}

TEST_F(ImageListTest, BackgroundIsKeptUntilTheRectangleChangesSize) {
    FakeDocument doc(8, 8, 3, false);
    doc.Install(host, 0, 0, 4, 4);
    ImageEntry* first = BackgroundImage();
    // Loaded after the background to give it a successor, whose link the replacement has to take
    // over.
    ImageEntry* other = LoadImage(Tiff("x.tif", 1, 1, 1, {1}).c_str(), false);
    ASSERT_NE(first, nullptr);
    MapEntry* m = NewMapEntry();
    m->image = first;
    AppendMapEntry(&Style()->maps, m);
    host.session().renderRect[0] = 2;  // moved, same size
    EXPECT_EQ(BackgroundImage(), first);
    // The height goes from 4 to 5, so the kept image no longer fits and is built again.
    host.session().renderRect[2] = 5;
    ImageEntry* second = BackgroundImage();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(gSession->imageList, second);  // in the old entry's place
    EXPECT_EQ(second->next, other);
    // The map has to be moved to the new entry, or it would point at one that has left the list.
    EXPECT_EQ(m->image, second);
    EXPECT_EQ(second->height, 5);
    // The rectangle now starts at row 2, so the first pixel is 40 + 0 + 10 * 2.
    EXPECT_EQ(Plane(second, 0)[0], 40 + 20);
    ReleaseMapList(&Style()->maps);
}

TEST_F(ImageListTest, BackgroundFailuresGiveNone) {
    FakeDocument doc(4, 4, 3, true);
    doc.Install(host, 0, 0, 4, 4);
    // Two channels stay linked while the plane count below says one. Following the links alone
    // would give three reads, not two.
    doc.colour[1].desc.next = nullptr;
    host.session().targetColorPlaneCount = 1;  // more channels than planes: only one is read
    FakeDocument::reads = 0;
    ImageEntry* e = BackgroundImage();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FakeDocument::reads, 2);  // one colour slice and the transparency
    // A kept background of 4 x 4 would simply be returned again, so it has to go before the
    // failures below can be reached.
    ReleaseImageList();

    // Columns 20-23 miss a layer that is 4 wide, so clipping leaves nothing to read.
    host.session().renderRect[1] = 20;  // wholly outside the layer
    EXPECT_EQ(BackgroundImage(), nullptr);
    host.session().renderRect[1] = 0;

    FakeDocument::failRead = true;
    EXPECT_EQ(BackgroundImage(), nullptr);
    EXPECT_EQ(host.result(), hostapi::errPlugInHostInsufficient);
    FakeDocument::failRead = false;
    host.setResult(0);

    // Each of the first three allocations fails in turn. No call succeeds, so no kept image can
    // hide the next failure.
    for (long k = 1; k <= 3; ++k) {
        TestHost::FailAllocation(k);
        EXPECT_EQ(BackgroundImage(), nullptr) << k;
        TestHost::FailAllocation(0);
        host.setResult(0);
    }
    // Without target channels there is nothing to read, so the result is none even with a valid
    // rectangle.
    host.filterRecord().documentInfo->targetCompositeChannels = nullptr;
    EXPECT_EQ(BackgroundImage(), nullptr);
    EXPECT_EQ(ListLength(), 0);
}

}  // namespace
