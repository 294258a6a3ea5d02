// The host's own services and readers, without the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/channel_ports.h"
#include "host/document.h"
#include "host/handles.h"
#include "host/module_loader.h"
#include "host/property_list.h"

using namespace hostapi;
using namespace qbhost;

namespace {

// The stages of a load fail one after another here: no file, a file that is not a library, and a
// library without the entry point it names. Whatever the stage, the error has to carry both the
// file and the reason, since the caller gets no more than a bool and this string.
TEST(ModuleLoader, RefusesWhatIsNotAUsableModule) {
    struct Case {
        const char* file;
        const char* says;
    };
    // The second case hands the loader an existing source file, so it passes the existence check
    // and fails at loading. The third loads and fails at the entry point lookup; its path is
    // relative, so the test has to run in the directory that holds the library.
    const Case cases[] = {
        {"NoSuchModule.8bf", "no such module file"},
        {QB_FIXTURE_DIR "/wrong_entry_module.cpp", "cannot load the module"},
#if !defined(_WIN32)
        {"./WrongEntry.so", "entry point \"NotThere\""},
#endif
    };
    for (const Case& c : cases) {
        // A new Module for each case, so a null entry() below is the result of this load and not
        // left over from another.
        Module m;
        std::string error;
        EXPECT_FALSE(m.Load(c.file, &error)) << c.file;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(m.entry(), nullptr);
    }
}

TEST(ModuleLoader, ReadsTheModulesPropertyList) {
    Module m;
    std::string error;
    ASSERT_TRUE(m.Load(QB_MODULE_FILE, &error)) << error;
    const PropertyList& p = m.properties();
    EXPECT_EQ(p.name, "Quillbend...");
    EXPECT_EQ(p.category, "Veltrane");
    EXPECT_EQ(p.entryPoint, "PluginMain");
    // The major version sits in the high 16 bits and the minor in the low ones: 4.0 is 0x00040000.
    EXPECT_EQ(p.version, 4u << 16);
    EXPECT_EQ(ModeNames(p.modes), "Grayscale, RGB, Duotone");
    EXPECT_EQ(p.filterCases.size(), 7u);
    EXPECT_EQ(FourCCText(p.terminologyEvent), "QlBd");
}

// The word 1, version 0, the count, then the properties.
std::vector<uint8_t> List(std::initializer_list<std::vector<uint8_t>> properties) {
    // Ten bytes, little-endian: the word in two, the version in four, the count in four. The
    // count's low byte is at index 6 and is the sole one filled in, so a list built here can hold
    // at most 255 properties.
    std::vector<uint8_t> b = {1, 0, 0, 0, 0, 0, uint8_t(properties.size()), 0, 0, 0};
    for (const auto& p : properties) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// Appends x low byte first, so 0x01020304 becomes 04 03 02 01 whatever the byte order of the
// machine running the test.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
// The data padded to a multiple of 4; the length given counts the padding unless claimed.
std::vector<uint8_t> Property(const char (&key)[5], std::vector<uint8_t> data, uint32_t claimed = ~0u) {
    while (data.size() % 4) data.push_back(0);
    std::vector<uint8_t> p;
    Put32(p, kPhotoshopSignature);
    Put32(p, Code(key));
    Put32(p, 0);
    // ~0u stands for "no claim" and so can't itself be claimed. Property("wx86", {'P', 'l'}, 2)
    // stores four data bytes, two of them padding, behind a length of 2.
    Put32(p, claimed == ~0u ? uint32_t(data.size()) : claimed);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

TEST(PropertyListReader, MalformedListsAreErrorsNotCrashes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // Each case breaks one rule and leaves the rest intact, so the message shows which check
    // caught it. In {9, 'a', 'b'} the length byte promises nine characters and three bytes follow.
    // In the 'wx86' case the zeros of the padding lie beyond the claimed length of 2, so they must
    // not count as the terminator.
    const Case cases[] = {
        {"empty", {}, "truncated"},
        {"count beyond the data", {1, 0, 0, 0, 0, 0, 3, 0, 0, 0}, "truncated"},
        {"length beyond the data", List({Property("name", {4, 'a'}, 4000)}), "claims 4000"},
        {"string longer than its property", List({Property("name", {9, 'a', 'b'})}), "'name' is malformed"},
        {"unterminated entry point", List({Property("wx86", {'P', 'l'}, 2)}), "'wx86' is malformed"},
        {"short filter cases", List({Property("fici", {1, 1, 0, 0})}), "'fici' is malformed"},
        {"terminology of another version", List({Property("hstm", {1, 0, 0, 0, 'd', 'B', 'l', 'Q', 'd', 'B', 'l', 'Q', 0x80, 0x3E, 0})}),
         "'hstm' is malformed"},
        {"version 1", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "version 1"},
        {"no leading word 1 (the old layout)", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "word 1"},
    };
    for (const Case& c : cases) {
        PropertyList p;
        std::string error;
        // For the empty case data() may be null, so the parser has to look at the size before it
        // reads a byte.
        EXPECT_FALSE(ParsePropertyList(c.bytes.data(), c.bytes.size(), &p, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    PropertyList p;
    std::string error;
    // A length that leaves the padding out is read the way the editor reads it.
    auto good = List({Property("name", {3, 'Q', 'b', '!'}), Property("wx86", {'M', 0}, 2),
                      Property("catg", {1, 'V'})});
    EXPECT_TRUE(ParsePropertyList(good.data(), good.size(), &p, &error)) << error;
    EXPECT_EQ(p.name, "Qb!");
    EXPECT_EQ(p.entryPoint, "M");
    // 'catg' follows the property with the length of 2. It is found only if the reader rounds that
    // length up to 4 before stepping on; otherwise the next header would be read two bytes early.
    EXPECT_EQ(p.category, "V");
}

TEST(Handles, BehaveLikeMovableBlocks) {
    HandleProcs* hp = HandleProcedures();
    Handle h = hp->newProc(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hp->getSizeProc(h), 4);
    Ptr p = hp->lockProc(h, false);
    memcpy(p, "abcd", 4);
    EXPECT_EQ(hp->lockProc(h, true), p) << "a locked block doesn't move";
    EXPECT_NE(hp->setSizeProc(h, 64), 0) << "a locked block can't grow";
    EXPECT_EQ(hp->setSizeProc(h, 2), 0) << "but it can shrink in place";
    // Locks are counted: the block was locked twice above, so it takes two unlocks before it may
    // move and grow again.
    hp->unlockProc(h);
    hp->unlockProc(h);
    EXPECT_EQ(HandleLockCount(h), 0);
    EXPECT_EQ(hp->setSizeProc(h, 100), 0);
    // The block may have moved while it grew, so its address is taken again and p is not used any
    // more.
    Ptr q = hp->lockProc(h, true);
    // Bytes 2 and 3 held "cd" before the block shrank to 2. They must come back as zeros, so
    // growth clears from the current size and does not uncover old contents.
    EXPECT_EQ(memcmp(q, "ab\0\0", 4), 0) << "contents survive moves; growth is zeroed";
    hp->unlockProc(h);
    hp->disposeProc(h);
    EXPECT_FALSE(IsLiveHandle(h));
    EXPECT_EQ(hp->getSizeProc(h), 0) << "a disposed handle is recognised, not read";
    hp->disposeProc(h);                // twice is harmless
    EXPECT_EQ(hp->newProc(-1), nullptr);
}

TEST(ChannelPorts, ClipReadsAndWritesToTheChannel) {
    Document d(4, 3, plugInModeGrayScale, 10);
    ReadImageDocumentDesc* desc = d.Describe();
    PSChannelPortsSuite1* s = ChannelPortsSuite();
    ChannelReadPort port = desc->targetCompositeChannels->port;
    uint8_t buf[16];
    memset(buf, 0xEE, sizeof buf);
    // Strides and offset are given in bits: rows of 4 bytes, pixels 1 byte apart, no offset, 8
    // bits deep.
    PixelMemoryDesc mem{buf, 4 * 8, 8, 0, 8};
    VRect r{-5, 2, 2, 9};  // partly outside: rows 0..1, columns 2..3
    ASSERT_EQ(s->WritePixelsToBaseLevel(desc->targetCompositeChannels->writePort, &r, &mem), 0);
    // The suite writes the clipped rectangle back through the pointer, which is how a caller
    // learns what was really moved.
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 2);
    EXPECT_EQ(r.right, 4);
    // At takes x before y, while VRect puts top before left. The two checks after this one look
    // just left of and just below the clipped area, where the fill of 10 must remain.
    EXPECT_EQ(d.layer()[0]->At(2, 0), 0xEE);
    EXPECT_EQ(d.layer()[0]->At(1, 0), 10);
    EXPECT_EQ(d.layer()[0]->At(2, 2), 10);
    VRect outside{10, 10, 20, 20};
    // A rectangle wholly outside the channel is no error: the call succeeds and hands back an
    // empty rectangle.
    EXPECT_EQ(s->ReadPixelsFromLevel(port, 0, &outside, &mem), 0);
    EXPECT_EQ(outside.bottom - outside.top, 0);
    // r is still the clipped rectangle from the write, so the level alone can be the reason for
    // the refusal; the next two calls reuse it in the same way.
    EXPECT_NE(s->ReadPixelsFromLevel(port, 1, &r, &mem), 0) << "only level 0 exists";
    PixelMemoryDesc deep{buf, 64, 16, 0, 16};
    EXPECT_NE(s->ReadPixelsFromLevel(port, 0, &r, &deep), 0) << "8-bit only";
    // The merged channel has no write port, so its read port is passed instead; the write has to
    // be refused for what the port belongs to.
    EXPECT_NE(s->WritePixelsToBaseLevel(desc->mergedCompositeChannels->port, &r, &mem), 0) << "merged is read-only";
    // Starts at 1, so the 0 expected below must have been stored by CanWrite.
    Boolean can = 1;
    EXPECT_EQ(s->CanWrite(desc->mergedCompositeChannels->port, &can), 0);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(desc->mergedCompositeChannels->writePort, nullptr);
    EXPECT_NE(s->CanRead(reinterpret_cast<ChannelReadPort>(buf), &can), 0) << "unknown port";
}

// Reads and writes through every shape of pixel memory the suite accepts (packed rows, rows
// with padding, pixels spread apart, an offset start) and rectangles clipped on every side
// move exactly the bytes a pixel-by-pixel copy moves, and nothing else of the memory.
TEST(ChannelPorts, CopiesMatchPixelByPixelCopies) {
    const int32_t W = 37, H = 23;
    Document d(W, H, plugInModeGrayScale);
    Channel* c = d.layer()[0];
    // 31 is odd, so values repeat only after 256 pixels, and a copy off by one pixel or one row of
    // 37 shows up as a difference.
    for (size_t i = 0; i < c->pixels.size(); ++i) c->pixels[i] = uint8_t(i * 31 + 7);
    const std::vector<uint8_t> original = c->pixels;
    PSChannelPortsSuite1* s = ChannelPortsSuite();
    ReadImageDocumentDesc* desc = d.Describe();
    struct Shape {
        // All in bytes. rowBytes is just the padding after the pixels of a row: {7, 2, 3} with a
        // rectangle 26 wide gives rows of 26 * 2 + 7 = 59 bytes, the first starting at byte 3.
        int32_t rowBytes, colBytes, offsetBytes;
    } shapes[] = {{0, 1, 0}, {5, 1, 0}, {0, 3, 0}, {7, 2, 3}, {0, 1, 9}};
    // The whole channel, an inner part, one over the top and left edges, one over the bottom and
    // right edges, and the single pixel in the last corner.
    const VRect rects[] = {{0, 0, H, W}, {3, 4, 11, 30}, {-4, -6, 9, 12}, {15, 20, H + 5, W + 9}, {22, 36, 23, 37}};
    for (const Shape& sh : shapes)
        for (const VRect& rect : rects) {
            // The memory is laid out for the rectangle as requested, but the clipped pixels start
            // at its beginning. For {-4, -6, 9, 12} the rows are 18 pixels long, and channel pixel
            // (0, 0) lands at the offset itself, not four rows and six pixels further on.
            const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
            const int32_t rowBytes = w * sh.colBytes + sh.rowBytes;
            // The 16 spare bytes and the 0xA5 fill make a write past the end or into a gap visible
            // when the whole buffer is compared.
            std::vector<uint8_t> mem(size_t(sh.offsetBytes + rowBytes * h + 16), 0xA5);
            PixelMemoryDesc m{mem.data(), rowBytes * 8, sh.colBytes * 8, sh.offsetBytes * 8, 8};
            VRect r = rect;
            ASSERT_EQ(s->ReadPixelsFromLevel(desc->targetCompositeChannels->port, 0, &r, &m), 0);
            const VRect clipped{std::max(rect.top, 0), std::max(rect.left, 0), std::min(rect.bottom, H),
                                std::min(rect.right, W)};
            EXPECT_EQ(r.top, clipped.top);
            EXPECT_EQ(r.left, clipped.left);
            EXPECT_EQ(r.bottom, clipped.bottom);
            EXPECT_EQ(r.right, clipped.right);
            std::vector<uint8_t> expected(mem.size(), 0xA5);
            for (int32_t y = clipped.top; y < clipped.bottom; ++y)
                for (int32_t x = clipped.left; x < clipped.right; ++x)
                    expected[size_t(sh.offsetBytes + (y - clipped.top) * rowBytes + (x - clipped.left) * sh.colBytes)] =
                        original[size_t(y) * W + size_t(x)];
            EXPECT_EQ(mem, expected) << "read, row padding " << sh.rowBytes << ", pixel " << sh.colBytes;
            // New contents before the write: putting back what was just read would leave the layer
            // unchanged and prove nothing.
            for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 13 + 1);
            r = rect;
            ASSERT_EQ(s->WritePixelsToBaseLevel(desc->targetCompositeChannels->writePort, &r, &m), 0);
            std::vector<uint8_t> layer = original;
            for (int32_t y = clipped.top; y < clipped.bottom; ++y)
                for (int32_t x = clipped.left; x < clipped.right; ++x)
                    layer[size_t(y) * W + size_t(x)] =
                        mem[size_t(sh.offsetBytes + (y - clipped.top) * rowBytes + (x - clipped.left) * sh.colBytes)];
            EXPECT_EQ(c->pixels, layer) << "write, row padding " << sh.rowBytes << ", pixel " << sh.colBytes;
            // Each round computes its expectations from original, so the layer has to be put back
            // before the next one.
            c->pixels = original;
        }
}

TEST(ChannelPorts, ScaledReadsSampleNearestPixels) {
    Document d(4, 4, plugInModeGrayScale);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) d.layer()[0]->At(x, y) = uint8_t(10 * y + x);
    // The pixels were set directly in the layer; without this call the merged image need not show
    // them.
    d.UpdateMerged();
    ReadImageDocumentDesc* desc = d.Describe();
    uint8_t out[4] = {0};
    PixelMemoryDesc mem{out, 2 * 8, 8, 0, 8};
    PSScaling scaling{{0, 0, 4, 4}, {0, 0, 2, 2}};
    VRect r = scaling.sourceRect;
    ASSERT_EQ(ChannelPortsSuite()->ReadScaledPixels(desc->mergedCompositeChannels->port, &r, &scaling, &mem), 0);
    // The centre of output pixel 0 falls at (0 + 0.5) * 2 = 1 and that of pixel 1 at 3, so rows
    // and columns 1 and 3 are taken. Averaging would give 5.5 for the first pixel, not 11.
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 13);
    EXPECT_EQ(out[2], 31);
    EXPECT_EQ(out[3], 33);
}

// The merged image shows the layer without a copy of its own until the layer is written; from
// then on it still reads as the layer was, until the host says the merged image follows again.
TEST(ChannelPorts, TheMergedImageKeepsTheLayerAsItWasBeforeItIsWritten) {
    Document d(3, 2, plugInModeRGBColor, 10);
    d.SetTransparency(Transparency::Editable, 200);
    ReadImageDocumentDesc* desc = d.Describe();
    PSChannelPortsSuite1* s = ChannelPortsSuite();
    EXPECT_TRUE(d.merged()[0]->pixels.empty()) << "no copy while nothing changed";
    uint8_t buf[6];
    PixelMemoryDesc mem{buf, 3 * 8, 8, 0, 8};
    auto read = [&](const ReadChannelDesc* c) {
        // Reads and writes share buf. Clearing it keeps old bytes from passing for a read, and
        // each write below has to fill it again first.
        memset(buf, 0, sizeof buf);
        VRect r{0, 0, 2, 3};
        EXPECT_EQ(s->ReadPixelsFromLevel(c->port, 0, &r, &mem), 0);
        return std::vector<uint8_t>(buf, buf + 6);
    };
    const std::vector<uint8_t> ten(6, 10), sixty(6, 60), opaque(6, 200), clear(6, 0);
    EXPECT_EQ(read(desc->mergedCompositeChannels), ten);
    memset(buf, 60, sizeof buf);
    VRect all{0, 0, 2, 3};
    ASSERT_EQ(s->WritePixelsToBaseLevel(desc->targetCompositeChannels->writePort, &all, &mem), 0);
    memset(buf, 0, sizeof buf);
    ASSERT_EQ(s->WritePixelsToBaseLevel(desc->targetTransparency->writePort, &all, &mem), 0);
    EXPECT_EQ(read(desc->targetCompositeChannels), sixty);
    EXPECT_EQ(read(desc->mergedCompositeChannels), ten) << "the merged red kept the layer's old pixels";
    EXPECT_EQ(read(desc->mergedCompositeChannels->next), ten) << "green was never written";
    // A write of one row: the merged image keeps that row and shows the layer's others.
    memset(buf, 60, sizeof buf);
    // Only row 1 is written, and its pixels come from the first row of buf.
    VRect second{1, 0, 2, 3};
    const ReadChannelDesc* blue = desc->targetCompositeChannels->next->next;
    ASSERT_EQ(s->WritePixelsToBaseLevel(blue->writePort, &second, &mem), 0);
    EXPECT_EQ(read(blue), std::vector<uint8_t>({10, 10, 10, 60, 60, 60}));
    EXPECT_EQ(read(desc->mergedCompositeChannels->next->next), ten);
    EXPECT_EQ(read(desc->mergedTransparency), opaque);
    // The host's own writes count as changes too.
    d.layer()[1]->At(0, 0) = 99;
    EXPECT_EQ(read(desc->mergedCompositeChannels->next), ten);
    // Following the layer again, and a transparency replaced while it is shown.
    d.UpdateMerged();
    desc = d.Describe();
    EXPECT_EQ(read(desc->mergedCompositeChannels), sixty);
    EXPECT_EQ(read(desc->mergedTransparency), clear);
    // The descriptors fetched before the replacement are used again below: their port keeps giving
    // the old zeros, while the document's own merged transparency already shows 7.
    d.SetTransparency(Transparency::Editable, 7);
    EXPECT_EQ(read(desc->mergedTransparency), clear) << "a copy outlives the channel it showed";
    EXPECT_EQ(d.mergedTransparency()->Pixels(), std::vector<uint8_t>(6, 7));
}

TEST(Document, FilterCaseFollowsTransparencyAndSelection) {
    Document d(2, 2);
    EXPECT_EQ(d.FilterCase(), filterCaseFlatImageNoSelection);
    d.SetSelection();
    EXPECT_EQ(d.FilterCase(), filterCaseFlatImageWithSelection);
    // The selection set above outlives the change of transparency, so the case moves to the
    // protected one with a selection.
    d.SetTransparency(Transparency::Locked);
    EXPECT_EQ(d.FilterCase(), filterCaseProtectedTransparencyWithSelection);
    d.RemoveSelection();
    EXPECT_EQ(d.FilterCase(), filterCaseProtectedTransparencyNoSelection);
    // Locked transparency is still listed for reading; what it lacks is the write port.
    EXPECT_EQ(d.Describe()->targetTransparency->writePort, nullptr);
    d.SetTransparency(Transparency::Editable);
    EXPECT_EQ(d.FilterCase(), filterCaseEditableTransparencyNoSelection);
    EXPECT_NE(d.Describe()->targetTransparency->writePort, nullptr);
}

}  // namespace
