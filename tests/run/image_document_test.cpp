// Documents made from image files, the image files themselves, the scripting terminology
// reader and the contact sheet: the host's side, without running the module.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/contact_sheet.h"
#include "host/image_document.h"
#include "host/module_loader.h"
#include "host/terminology.h"
#include "host/threads.h"

#if !defined(_WIN32)
#include <png.h>
#endif

using namespace hostapi;
using namespace qbhost;

namespace {

// A small image whose every sample differs, with alpha values between 0 and 255.
Image Sample(int channels, int32_t w = 5, int32_t h = 3) {
    Image image;
    image.width = w, image.height = h, image.channels = channels;
    // 37 is odd, so the first 256 samples are all different; the default size needs at most 5 * 3
    // * 4 = 60. A larger image, such as the 700 x 650 one below, repeats values.
    for (int32_t i = 0; i < w * h * channels; ++i) image.pixels.push_back(uint8_t(17 + i * 37));
    return image;
}

// Works only while a test is running, as GoogleTest has no current test info otherwise. The same
// name gives the same path within a test, so loops that reuse a name remove the file at the end of
// each round.
std::string TempName(const std::string& name) {
    // Tests run as parallel processes: the test's own name keeps their files apart.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    return (std::filesystem::temp_directory_path() / ("qbhost-" + test + "-" + name)).string();
}

TEST(ImageFiles, EveryLayoutComesBackAsWritten) {
    std::vector<std::string> types = {"tif"};
#if !defined(_WIN32)
    types.push_back("png");  // the Windows build writes PNG but reads TIFF only
#endif
    for (const std::string& type : types)
        for (int channels = 1; channels <= 4; ++channels) {
            // Height is not compared by itself: with equal width and channels, the comparison of
            // the pixels settles it, as vectors of different length are unequal.
            Image written = Sample(channels), read;
            std::string file = TempName("layout." + type), error;
            ASSERT_TRUE(WriteImage(file, written, &error)) << error;
            ASSERT_TRUE(ReadImage(file, &read, &error)) << error;
            remove(file.c_str());
            EXPECT_EQ(read.channels, channels) << type;
            EXPECT_EQ(read.width, written.width) << type;
            // Unassociated alpha stays apart from the colour: no premultiplication on the way.
            EXPECT_EQ(read.pixels, written.pixels) << type << ", " << channels << " channels";
        }
}

// The planar reader and writer against the interleaved ones, on images large enough to need
// several compressed chunks: noise, and rows that repeat (which the PNG writer's filter turns
// into zeros).
TEST(ImageFiles, PlanesGoToAndFromFilesAsTheInterleavedImage) {
    std::vector<std::string> types = {"tif", "bmp"};
#if !defined(_WIN32)
    types.push_back("png");
#endif
    for (const std::string& type : types)
        for (int channels = 1; channels <= 4; ++channels)
            for (bool noise : {true, false}) {
                const int32_t w = 301, h = 257;
                Image written;
                written.width = w, written.height = h, written.channels = channels;
                // A fixed seed for each channel count, so a failure comes back with the same
                // pixels on the next run.
                uint32_t seed = 12345u + uint32_t(channels);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t i = 0; i < w * channels; ++i) {
                        // Unsigned arithmetic wraps by definition, so the sequence is the same on
                        // every platform. The top byte is used because the low bits of such a
                        // generator repeat after short periods.
                        seed = seed * 1103515245u + 12345u;
                        // Without noise, y / 50 stays the same for 50 rows, so rows 0 to 49 are
                        // identical and row 50 is 3 higher throughout.
                        written.pixels.push_back(noise ? uint8_t(seed >> 24) : uint8_t(i * 7 + (y / 50) * 3));
                    }
                std::vector<std::vector<uint8_t>> planes(size_t(channels), std::vector<uint8_t>(size_t(w) * h));
                // Sample c of pixel i sits at i * channels + c: with three channels, the green of
                // pixel 2 is sample 7.
                for (size_t i = 0; i < size_t(w) * h; ++i)
                    for (int c = 0; c < channels; ++c) planes[size_t(c)][i] = written.pixels[i * size_t(channels) + size_t(c)];
                PlaneView view;
                view.width = w, view.height = h, view.channels = channels;
                // The view holds bare pointers into planes, so planes must not be resized or
                // destroyed before WritePlanes returns.
                for (int c = 0; c < channels; ++c) view.planes[c] = planes[size_t(c)].data();
                const std::string what = type + ", " + std::to_string(channels) + " channels" + (noise ? ", noise" : "");
                std::string fromImage = TempName("image." + type), fromPlanes = TempName("planes." + type), error;
                ASSERT_TRUE(WriteImage(fromImage, written, &error)) << error;
                ASSERT_TRUE(WritePlanes(fromPlanes, view, &error)) << error;
                std::ifstream a(fromImage, std::ios::binary), b(fromPlanes, std::ios::binary);
                // With both ends given, std::equal also fails when one file is longer, so a file
                // cut short can't pass as a match.
                EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}))
                    << what << ": the same bytes either way";
                // Windows refuses to delete a file that is still open, so both streams are closed
                // before the remove calls below.
                a.close(), b.close();
                // BMP is compared byte for byte but not read back; the other types go through both
                // readers.
                if (type != "bmp") {
                    Image read;
                    PlanarImage readPlanes;
                    ASSERT_TRUE(ReadImage(fromPlanes, &read, &error)) << error;
                    ASSERT_TRUE(ReadPlanarImage(fromPlanes, &readPlanes, &error)) << error;
                    EXPECT_EQ(read.pixels, written.pixels) << what;
                    // Stops here on a wrong count, since the loop below indexes the planes by the
                    // written number of channels.
                    ASSERT_EQ(readPlanes.channels, channels) << what;
                    EXPECT_EQ(readPlanes.width, w);
                    EXPECT_EQ(readPlanes.height, h);
                    for (int c = 0; c < channels; ++c) EXPECT_EQ(readPlanes.planes[c], planes[size_t(c)]) << what << ", plane " << c;
                }
                remove(fromImage.c_str());
                remove(fromPlanes.c_str());
            }
}

// The writers deflate pieces of the image on the host's threads: the file is the same for
// every thread count, with several pieces (PNG) and several batches of strips (TIFF).
TEST(ImageFiles, WritersMakeTheSameBytesForEveryThreadCount) {
    Image image = Sample(3, 700, 650);  // 1.3 MB of rows: two PNG pieces, 41 TIFF strips
    // A row is 700 * 3 = 2100 bytes, so i / 2100 is the row number, cut to 8 bits. Every fifth
    // sample thus stays constant along a row and changes slowly down the image.
    for (size_t i = 0; i < image.pixels.size(); i += 5) image.pixels[i] = uint8_t(i / 2100);
    for (const std::string type : {"png", "tif"}) {
        std::vector<char> first;
        for (int threads : {1, 3, 8}) {
            // The thread count is a setting of the whole process, so it goes back to 0 after the
            // loops; otherwise later tests in the same process would run with 8.
            SetThreadCount(threads);
            const std::string file = TempName("threads." + type);
            std::string error;
            ASSERT_TRUE(WriteImage(file, image, &error)) << error;
            std::ifstream f(file, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
            f.close();
            // The run with one thread supplies the reference, and the runs with 3 and 8 are held
            // against it.
            if (first.empty()) first = bytes;
            EXPECT_EQ(bytes, first) << type << ", " << threads << " threads";
#if defined(_WIN32)
            const bool readable = type == "tif";
#else
            const bool readable = true;
#endif
            Image read;
            // Equal bytes alone could be equally wrong, so the file is also decoded where the
            // build has a reader for its type.
            if (readable) {
                ASSERT_TRUE(ReadImage(file, &read, &error)) << error;
                EXPECT_EQ(read.pixels, image.pixels) << type << ", " << threads << " threads";
            }
            remove(file.c_str());
        }
    }
    SetThreadCount(0);
}

#if !defined(_WIN32)
// Interlaced files fill every row in several passes: the planes see each row only complete.
// A piece that throws (a failed allocation in an image coder, say) reaches the caller as the
// exception, after every thread has finished, instead of ending the process from a worker.
TEST(HostThreads, AnExceptionInAPieceReachesTheCaller) {
    // One thread and several are both tried, since the exception has to arrive in the same way
    // whether or not it must cross from another thread.
    for (int threads : {1, 4}) {
        SetThreadCount(threads);
        // Atomic because pieces may count at the same time from different threads.
        std::atomic<int> done{0};
        EXPECT_THROW(ParallelFor(64,
                                 [&](int k) {
                                     if (k == 5) throw std::bad_alloc();
                                     ++done;
                                 }),
                     std::bad_alloc);
        // Piece 5 throws before it counts, so 63 is the most that can be reached. How many of the
        // other pieces still run after the exception is left open.
        EXPECT_LT(done.load(), 64);
        done = 0;
        ParallelFor(64, [&](int) { ++done; });  // the pool is usable afterwards
        EXPECT_EQ(done.load(), 64);
    }
    SetThreadCount(0);
}

// The file is made with libpng directly, as WriteImage takes no argument for interlacing. Both
// readers then get the same file and must agree with the source pixels.
TEST(ImageFiles, InterlacedPngReadsAsItsPixels) {
    const int32_t w = 37, h = 23;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // A row is 37 * 3 = 111 bytes, so i / 111 adds the row number and shifts the pattern by one
    // more on every row.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 29 + i / 111);
    const std::string file = TempName("interlaced.png");
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // No handlers are passed and no setjmp is set up, so an error inside libpng ends the test
    // process instead of returning here.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng gets pointers to the rows, not a copy, so both rows and rgb have to stay in place
    // until png_write_png is done.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) rows[size_t(y)] = rgb.data() + size_t(y) * w * 3;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers; the readers below open the file by name and would
    // otherwise find it incomplete.
    fclose(f);
    Image read;
    PlanarImage planes;
    std::string error;
    ASSERT_TRUE(ReadImage(file, &read, &error)) << error;
    ASSERT_TRUE(ReadPlanarImage(file, &planes, &error)) << error;
    remove(file.c_str());
    EXPECT_EQ(read.pixels, rgb);
    ASSERT_EQ(planes.channels, 3);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(planes.planes[c][i], rgb[i * 3 + size_t(c)]) << i << ", " << c;
}
#endif

// The fields up to selection describe the input; the last three are what the document must make of
// it.
struct LayerCase {
    const char* what;
    int channels;
    bool flat, lock, selection;
    int16_t filterCase;
    bool transparency, transparencyWritable;
};

TEST(ImageDocument, LayerTransparencyAndFilterCaseFollowTheImageAndOptions) {
    // Two rows go against the image's own channels: a locked RGB image gains a transparency it did
    // not have, and a flat RGBA image loses the one it had.
    const LayerCase cases[] = {
        {"RGB", 3, false, false, false, filterCaseFlatImageNoSelection, false, false},
        {"RGB, selection", 3, false, false, true, filterCaseFlatImageWithSelection, false, false},
        {"RGBA", 4, false, false, false, filterCaseEditableTransparencyNoSelection, true, true},
        {"RGBA, selection", 4, false, false, true, filterCaseEditableTransparencyWithSelection, true, true},
        {"RGBA, locked", 4, false, true, false, filterCaseProtectedTransparencyNoSelection, true, false},
        {"RGBA, locked, selection", 4, false, true, true, filterCaseProtectedTransparencyWithSelection, true, false},
        {"RGB, locked", 3, false, true, false, filterCaseProtectedTransparencyNoSelection, true, false},
        {"RGBA, flat", 4, true, false, false, filterCaseFlatImageNoSelection, false, false},
        {"grey + alpha", 2, false, false, false, filterCaseEditableTransparencyNoSelection, true, true},
        {"grey", 1, false, false, false, filterCaseFlatImageNoSelection, false, false},
    };
    for (const LayerCase& c : cases) {
        Image image = Sample(c.channels), mask = Sample(1);
        // The inputs refer to the masks by pointer, so image and mask have to live at least until
        // DocumentFromImage returns.
        LayerInputs in;
        in.flat = c.flat, in.lockTransparency = c.lock;
        if (c.selection) in.selection = &mask;
        std::unique_ptr<Document> d;
        std::string error;
        ASSERT_TRUE(DocumentFromImage(image, in, &d, &error)) << c.what << ": " << error;
        EXPECT_EQ(d->FilterCase(), c.filterCase) << c.what;
        EXPECT_EQ(d->mode(), c.channels <= 2 ? plugInModeGrayScale : plugInModeRGBColor) << c.what;
        // A flat layer is skipped because its colours are mixed with white where alpha is below
        // 255 and no longer equal the samples of the image.
        if (!c.flat) {
            for (size_t k = 0; k < d->layer().size(); ++k)
                for (size_t i = 0; i < 15; ++i)
                    ASSERT_EQ(d->layer()[k]->pixels[i], image.pixels[i * size_t(c.channels) + k]) << c.what;
            // Back as it came, when the layer keeps exactly the image's channels.
            if (c.transparency == (c.channels % 2 == 0)) {
                EXPECT_EQ(ImageFromDocument(*d).pixels, image.pixels) << c.what;
            }
        }
        ReadImageDocumentDesc* desc = d->Describe();
        // These two stop the test on a mismatch because the pointer is followed right after them.
        ASSERT_EQ(desc->targetTransparency != nullptr, c.transparency) << c.what;
        ASSERT_EQ(desc->mergedTransparency != nullptr, c.transparency) << c.what;
        if (!c.transparency) continue;
        EXPECT_EQ(desc->targetTransparency->writePort != nullptr, c.transparencyWritable) << c.what;
        EXPECT_EQ(bool(desc->targetTransparency->target), c.transparencyWritable) << c.what;
        bool alpha = c.channels == 2 || c.channels == 4;
        // Pixel 4 of the RGBA sample has its alpha at index 4 * 4 + 3 = 19, which is 17 + 19 * 37
        // = 720, or 208 in a byte. An image without alpha gets a transparency of 255, fully
        // opaque.
        EXPECT_EQ(d->transparency()->pixels[4], alpha ? image.pixels[4 * size_t(c.channels) + size_t(c.channels) - 1] : 255)
            << c.what;
        EXPECT_EQ(d->mergedTransparency()->Pixels(), d->transparency()->pixels) << c.what;
    }
}

TEST(ImageDocument, FlatLayerLaysAlphaOverWhiteAndLockedFlatIsRefused) {
    Image image;
    image.width = 3, image.height = 1, image.channels = 2;
    image.pixels = {100, 0, 100, 255, 100, 128};
    LayerInputs flat;
    flat.flat = true;
    std::unique_ptr<Document> d;
    std::string error;
    ASSERT_TRUE(DocumentFromImage(image, flat, &d, &error));
    // Alpha 0 leaves pure white and alpha 255 the colour itself. For alpha 128 the result is (100
    // * 128 + 255 * 127) / 255 = 177.2, rounded to 177.
    EXPECT_EQ(d->layer()[0]->pixels, (std::vector<uint8_t>{255, 100, 177}));
    EXPECT_EQ(ImageFromDocument(*d).channels, 1);
    flat.lockTransparency = true;
    // A flat layer has no transparency that could be locked, so the two options contradict each
    // other and the error names the option to blame.
    EXPECT_FALSE(DocumentFromImage(image, flat, &d, &error));
    EXPECT_NE(error.find("--flat"), std::string::npos) << error;
}

// Follows the next pointers to the end, so the order of the result is that of the list; a null
// list gives an empty vector.
std::vector<std::string> Names(const ReadChannelDesc* c) {
    std::vector<std::string> names;
    for (; c; c = c->next) names.push_back(c->name);
    return names;
}

TEST(ImageDocument, MaskFilesBuildTheDocumentedChannelLists) {
    Image image = Sample(4), selection = Sample(3), layerMask = Sample(1), stone = Sample(2), wood = Sample(1);
    // Filled with 9 because another Sample(1) would equal the layer mask, and a mix-up of the two
    // would go unnoticed.
    wood.pixels.assign(wood.pixels.size(), 9);
    LayerInputs in;
    in.selection = &selection;
    in.layerMask = &layerMask;
    // The channel name is the file name without its directory, with either kind of slash, and
    // without its last extension only: "wood.grain.png" keeps "wood.grain".
    in.alphaChannels = {{ChannelNameOf("maps/stone.tif"), &stone}, {ChannelNameOf("C:\\x\\wood.grain.png"), &wood}};
    in.emptyAlphaChannels = {"Spare"};
    std::unique_ptr<Document> d;
    std::string error;
    ASSERT_TRUE(DocumentFromImage(image, in, &d, &error)) << error;
    ReadImageDocumentDesc* desc = d->Describe();

    EXPECT_EQ(Names(desc->targetCompositeChannels), (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(Names(desc->mergedCompositeChannels), (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(Names(desc->targetTransparency), std::vector<std::string>{"Transparency"});
    EXPECT_EQ(Names(desc->targetLayerMask), std::vector<std::string>{"Layer Mask"});
    // Channels from files come first in the order given, and the empty ones follow, so "Spare" is
    // alphas()[2] below.
    EXPECT_EQ(Names(desc->alphaChannels), (std::vector<std::string>{"stone", "wood.grain", "Spare"}));
    EXPECT_EQ(Names(desc->selection), std::vector<std::string>{"Selection"});
    for (const ReadChannelDesc* c = desc->targetCompositeChannels; c; c = c->next) {
        EXPECT_TRUE(c->target) << c->name;
        EXPECT_NE(c->writePort, nullptr) << c->name;
    }
    // The merged image is the layer, read only; masks are neither targeted nor the layer.
    for (const ReadChannelDesc* c : {desc->mergedCompositeChannels, desc->mergedTransparency, desc->selection}) {
        EXPECT_FALSE(c->target) << c->name;
        EXPECT_EQ(c->writePort, nullptr) << c->name;
    }
    EXPECT_FALSE(desc->targetLayerMask->target);
    EXPECT_FALSE(desc->alphaChannels->target);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(d->merged()[c]->Pixels(), d->layer()[c]->pixels);

    // Grey masks as they are, colour by luminance, a mask's own alpha ignored.
    EXPECT_EQ(d->layerMask()->pixels, layerMask.pixels);
    EXPECT_EQ(d->alphas()[1]->pixels, wood.pixels);
    // Stone has grey and alpha, so the grey of pixel 1 is sample 2, and sample 3, its alpha, must
    // have no influence.
    EXPECT_EQ(d->alphas()[0]->pixels[1], stone.pixels[2]);
    const uint8_t* p = &selection.pixels[3];
    // The weights add up to 1000 and the 500 rounds to nearest. Pixel 1 is 128, 165, 202, which
    // gives 158155 + 500, divided by 1000: 158.
    EXPECT_EQ(d->selection()->pixels[1], uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000));
    EXPECT_EQ(d->alphas()[2]->pixels, std::vector<uint8_t>(15, 0));
}

TEST(ImageDocument, MaskOfAnotherSizeNamesBothSizes) {
    Image image = Sample(3), small = Sample(1, 4, 3);
    for (int which = 0; which < 3; ++which) {
        // New inputs for each round, so a single mask has the wrong size and the error must come
        // from that one.
        LayerInputs in;
        if (which == 0) in.selection = &small;
        if (which == 1) in.layerMask = &small;
        if (which == 2) in.alphaChannels = {{"a", &small}};
        std::unique_ptr<Document> d;
        std::string error;
        EXPECT_FALSE(DocumentFromImage(image, in, &d, &error)) << which;
        EXPECT_NE(error.find("4x3"), std::string::npos) << error;
        EXPECT_NE(error.find("5x3"), std::string::npos) << error;
    }
}

TEST(TerminologyReader, TheModulesTermsNameTheSuiteEventAndParameters) {
    Module m;
    std::string error;
    ASSERT_TRUE(m.Load(QB_MODULE_FILE, &error)) << error;
    ASSERT_TRUE(m.hasTerminology());
    const std::vector<uint8_t>& bytes = m.terminologyBytes();
    Terminology t;
    ASSERT_TRUE(ParseTerminology(bytes.data(), bytes.size(), &t, &error)) << error;
    EXPECT_EQ(t.leadingWord, 1);
    EXPECT_EQ(t.major, 1);
    EXPECT_EQ(t.minor, 0);
    ASSERT_EQ(t.suites.size(), 1u);
    const TerminologySuite& s = t.suites[0];
    EXPECT_EQ(s.name, "Veltrane");
    EXPECT_EQ(s.description, "Veltrane Plug-ins");
    EXPECT_EQ(s.code, Code("VlTn"));
    ASSERT_EQ(s.events.size(), 1u);
    const TerminologyEvent& e = s.events[0];
    EXPECT_EQ(e.name, "Quillbend");
    // The event's class and code stand both in the property list and in the terminology, and the
    // two have to agree.
    EXPECT_EQ(e.eventClass, m.properties().terminologyClass);
    EXPECT_EQ(e.eventCode, m.properties().terminologyEvent);
    EXPECT_EQ(e.replyType, Code("null"));
    EXPECT_EQ(e.directType, Code("#ImR"));
    EXPECT_EQ(e.directFlags, 0xB000);
    ASSERT_EQ(e.parameters.size(), 2u);
    EXPECT_EQ(e.parameters[0].name, "outer size");
    EXPECT_EQ(e.parameters[0].key, Code("oeSZ"));
    EXPECT_EQ(e.parameters[1].key, Code("ieSZ"));
    EXPECT_EQ(e.parameters[1].type, Code("long"));
    EXPECT_EQ(e.parameters[1].description, "inner bevel size");
    // The text is made before the failing parses below, which reuse t; s and e point into t as
    // well and should not be used after those calls.
    std::string text = FormatTerminology(t);
    EXPECT_NE(text.find("parameter 'ieSZ' \"inner size\": 'long' \"inner bevel size\""), std::string::npos) << text;

    // Every cut, a byte too many, and a class the reader does not take apart are errors.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ParseTerminology(bytes.data(), n, &t, &error)) << "cut at " << n;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ParseTerminology(longer.data(), longer.size(), &t, &error));
    std::vector<uint8_t> withClass = bytes;
    // The resource ends with three counts of two bytes, so the class count starts six bytes from
    // the end. That holds only while the last suite has no classes, operators or enumerations of
    // its own.
    withClass[withClass.size() - 6] = 1;  // the class count, before the operator and enumeration counts
    EXPECT_FALSE(ParseTerminology(withClass.data(), withClass.size(), &t, &error));
    EXPECT_NE(error.find("class"), std::string::npos) << error;
}

TEST(ContactSheet, CellsSitInRowsWithTheirNumbersBelow) {
    std::vector<Image> cells;
    std::vector<std::string> labels;
    for (int i = 0; i < 9; ++i) {
        Image c;
        c.width = c.height = 20, c.channels = 3;
        // The grey levels run from 5 to 85, so each cell can be told by its value, and none is
        // bright enough to count as ink in the label check below.
        c.pixels.assign(20 * 20 * 3, uint8_t(10 * i + 5));
        cells.push_back(c);
        labels.push_back(std::to_string(i * 6));
    }
    Image sheet = ContactSheet(cells, labels, 4);
    const int gap = 4, label = 18;
    // Four columns make 4 + 4 * 24 = 100 pixels. Nine cells need three rows, the last one partly
    // filled, which gives 4 + 3 * 38 = 118.
    ASSERT_EQ(sheet.width, gap + 4 * (20 + gap));
    ASSERT_EQ(sheet.height, gap + 3 * (20 + label));
    // Reads the first of the three samples of a pixel, which is enough as the cells are grey.
    auto at = [&](int x, int y) { return sheet.pixels[(size_t(y) * size_t(sheet.width) + size_t(x)) * 3]; };
    // Cell 6 is the third of the second row.
    EXPECT_EQ(at(gap + 2 * 24 + 10, gap + 38 + 10), 65);
    // Under each cell, the digits' ink; different numbers, different dots.
    auto labelDots = [&](int cell) {
        std::vector<uint8_t> dots;
        // The label strip starts right under the 20 rows of the cell: for cell 6, at x = 4 + 2 *
        // 24 = 52 and y = 4 + 38 + 20 = 62. For the last row the strip ends exactly at the sheet's
        // lower edge.
        int left = gap + (cell % 4) * 24, top = gap + (cell / 4) * 38 + 20;
        for (int y = top; y < top + label; ++y)
            for (int x = left; x < left + 20; ++x) dots.push_back(at(x, y) > 200);
        return dots;
    };
    for (int cell = 0; cell < 9; ++cell) {
        std::vector<uint8_t> dots = labelDots(cell);
        // A minimum of ink shows that something was drawn; the comparison with the cell before
        // shows that it depends on the number.
        EXPECT_GT(std::count(dots.begin(), dots.end(), 1), 6) << cell;
        if (cell > 0) {
            EXPECT_NE(dots, labelDots(cell - 1)) << cell;
        }
    }
}

}  // namespace
