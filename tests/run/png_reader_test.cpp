// The host's PNG reader against libpng itself: plain files are inflated without libpng (a
// few rows at a time for flat images, whole for the rest), everything else goes through it.
// Whatever the way, a file must read as libpng reads it, or be refused where libpng refuses.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/image_io.h"

using namespace qbhost;

namespace {

std::string TempName(const std::string& name) {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    return (std::filesystem::temp_directory_path() / ("qbpng-" + test + "-" + name)).string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A PNG written by libpng: every filter allowed, samples of depth bits (16-bit samples carry
// noise in their low byte), rows flat or noise.
struct Written {
    int colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    int32_t w = 211, h = 163;  // more than 32 KB of rows: libpng writes them with the full window
    bool noise = true;
    bool interlaced = false;
};
int ChannelsOf(int colorType) {
    return colorType == PNG_COLOR_TYPE_GRAY ? 1 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
}

std::vector<uint8_t> WritePng(const Written& p) {
    const int channels = ChannelsOf(p.colorType), bytes = p.depth / 8;
    const size_t rowBytes = size_t(p.w) * size_t(channels) * size_t(bytes);
    std::vector<uint8_t> pixels(rowBytes * size_t(p.h));
    uint32_t seed = 99u + uint32_t(p.colorType * 7 + p.depth);
    for (int32_t y = 0; y < p.h; ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            pixels[size_t(y) * rowBytes + i] = p.noise ? uint8_t(seed >> 24) : uint8_t(y < p.h / 2 ? 40 : 200 + i % 3);
        }
    const std::string file = TempName("written.png");
    FILE* f = fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(p.w), png_uint_32(p.h), p.depth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_buffer_size(png, 1024);  // many IDAT chunks
    std::vector<png_bytep> rows(size_t(p.h));
    for (int32_t y = 0; y < p.h; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * rowBytes;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    std::vector<uint8_t> out = ReadBytes(file);
    remove(file.c_str());
    return out;
}

// libpng's own reading, as the host asks for it: expanded, 16 bits cut to 8. False when it
// refuses the file.
struct Reference {
    std::vector<uint8_t> pixels;
    int channels = 0;
};
struct ReadBuffer {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};
void ReadFromBuffer(png_structp png, png_bytep out, png_size_t n) {
    auto* b = static_cast<ReadBuffer*>(png_get_io_ptr(png));
    if (b->at + n > b->bytes->size()) png_error(png, "end of file");
    memcpy(out, b->bytes->data() + b->at, n);
    b->at += n;
}
void Quiet(png_structp, png_const_charp) {}
[[noreturn]] void Refuse(png_structp png, png_const_charp) { png_longjmp(png, 1); }
bool LibpngReads(const std::vector<uint8_t>& bytes, Reference* ref) {
    ReadBuffer buffer{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Refuse, Quiet);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        return false;
    }
    png_set_read_fn(png, &buffer, ReadFromBuffer);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    ref->channels = png_get_channels(png, info);
    ref->pixels.assign(w * h * size_t(ref->channels), 0);
    rows->resize(h);
    for (size_t y = 0; y < h; ++y) (*rows)[y] = ref->pixels.data() + y * w * size_t(ref->channels);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

// The file reads as libpng reads it (or is refused as libpng refuses it), through both readers.
void ExpectAsLibpng(const std::vector<uint8_t>& bytes, const std::string& what, bool expectRead) {
    Reference ref;
    const bool libpng = LibpngReads(bytes, &ref);
    EXPECT_EQ(libpng, expectRead) << what << ": libpng itself";
    const std::string file = TempName("case.png");
    WriteBytes(file, bytes);
    Image image;
    PlanarImage planes;
    std::string error;
    const bool read = ReadImage(file, &image, &error);
    EXPECT_EQ(read, libpng) << what << ": " << error;
    EXPECT_EQ(ReadPlanarImage(file, &planes, &error), libpng) << what;
    remove(file.c_str());
    if (!read || !libpng) {
        EXPECT_FALSE(error.empty()) << what;
        EXPECT_EQ(error.find('\n'), std::string::npos) << what;
        return;
    }
    EXPECT_EQ(image.channels, ref.channels) << what;
    EXPECT_EQ(image.pixels, ref.pixels) << what;
    ASSERT_EQ(planes.channels, ref.channels) << what;
    const size_t n = size_t(planes.width) * size_t(planes.height);
    for (int c = 0; c < planes.channels; ++c)
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(planes.planes[c][i], ref.pixels[i * size_t(ref.channels) + size_t(c)]) << what << ", " << i;
}

// A PNG's chunks, to take apart and put together again with right CRCs.
struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = BE32(&png[at]);
        chunks.push_back({std::string(png.begin() + ptrdiff_t(at) + 4, png.begin() + ptrdiff_t(at) + 8),
                          std::vector<uint8_t>(png.begin() + ptrdiff_t(at) + 8, png.begin() + ptrdiff_t(at + 8 + n))});
        at += 12 + n;
    }
    return chunks;
}
std::vector<uint8_t> Join(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const Chunk& c : chunks) {
        put32(uint32_t(c.data.size()));
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
        if (!c.data.empty()) crc = crc32(crc, c.data.data(), uInt(c.data.size()));
        put32(uint32_t(crc));
    }
    return out;
}
// The file with its IDAT data replaced by one stream, cut into chunks of at most piece bytes.
std::vector<uint8_t> WithStream(const std::vector<uint8_t>& png, const std::vector<uint8_t>& stream, size_t piece) {
    std::vector<Chunk> out;
    bool done = false;
    for (const Chunk& c : Chunks(png)) {
        if (c.type != "IDAT") {
            out.push_back(c);
            continue;
        }
        if (done) continue;
        done = true;
        for (size_t at = 0; at < stream.size(); at += piece)
            out.push_back({"IDAT", std::vector<uint8_t>(stream.begin() + ptrdiff_t(at),
                                                        stream.begin() + ptrdiff_t(std::min(stream.size(), at + piece)))});
    }
    return Join(out);
}
std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> s;
    for (const Chunk& c : Chunks(png))
        if (c.type == "IDAT") s.insert(s.end(), c.data.begin(), c.data.end());
    return s;
}
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out(1 << 22);
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(n);
    return out;
}
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out(compressBound(uLong(raw.size())));
    uLongf n = uLongf(out.size());
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

}  // namespace

TEST(PngReader, EveryLayoutReadsAsLibpngReadsIt) {
    for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (int depth : {8, 16})
            for (bool noise : {true, false}) {  // inflated whole, and a few rows at a time
                Written p;
                p.colorType = type, p.depth = depth, p.noise = noise;
                if (!noise) p.w = 900, p.h = 300;  // flat enough for the streamed way
                const std::string what = "type " + std::to_string(type) + ", " + std::to_string(depth) + " bits" +
                                         (noise ? ", noise" : ", flat");
                ExpectAsLibpng(WritePng(p), what, true);
                if (type == PNG_COLOR_TYPE_RGB && depth == 8) {
                    p.interlaced = true;
                    ExpectAsLibpng(WritePng(p), what + ", interlaced", true);
                }
            }
}

TEST(PngReader, DamagedFilesAreRefusedAsLibpngRefusesThem) {
    for (bool noise : {true, false}) {
        Written p;
        p.noise = noise;
        if (!noise) p.w = 900, p.h = 300;
        const std::vector<uint8_t> png = WritePng(p), stream = StreamOf(png), raw = Inflated(stream);
        const std::string kind = noise ? "noise: " : "flat: ";
        const size_t mid = stream.size() / 2;
        std::vector<uint8_t> s;

        // The same stream in chunks of every size, empty ones among them.
        ExpectAsLibpng(WithStream(png, stream, 1), kind + "one-byte IDAT chunks", true);
        std::vector<Chunk> empties = Chunks(WithStream(png, stream, 777));
        for (size_t k = empties.size(); k-- > 1;)
            if (empties[k].type == "IDAT") empties.insert(empties.begin() + ptrdiff_t(k), Chunk{"IDAT", {}});
        ExpectAsLibpng(Join(empties), kind + "empty IDAT chunks between", true);

        s.assign(stream.begin(), stream.begin() + ptrdiff_t(mid));
        ExpectAsLibpng(WithStream(png, s, 8192), kind + "stream cut in half", false);
        s.assign(stream.begin(), stream.end() - 4);
        ExpectAsLibpng(WithStream(png, s, 8192), kind + "no Adler-32", false);
        s = stream, s[mid] ^= 0x55, s[mid + 1] ^= 0x3c;
        ExpectAsLibpng(WithStream(png, s, 8192), kind + "corrupted deflate data", false);
        s = stream, s[s.size() - 1] ^= 1;
        ExpectAsLibpng(WithStream(png, s, 8192), kind + "wrong Adler-32", false);
        s = stream, s.insert(s.end(), {0, 0, 0, 0});
        ExpectAsLibpng(WithStream(png, s, 8192), kind + "bytes after the stream", true);

        // A chunk's CRC: in the pixels refused, in an ancillary chunk passed over.
        std::vector<uint8_t> bad = WithStream(png, stream, 8192);
        bad[33 + 8 + 10] ^= 0x10;  // inside the first IDAT's data, CRC left as it was
        ExpectAsLibpng(bad, kind + "IDAT with a wrong CRC", false);
        std::vector<Chunk> text = Chunks(png);
        text.insert(text.begin() + 1, Chunk{"tEXt", {'a', 0, 'b'}});
        std::vector<uint8_t> badText = Join(text);
        badText[33 + 8 + 1] ^= 1;
        ExpectAsLibpng(badText, kind + "tEXt with a wrong CRC", true);

        // Rows that are not what the header says: a filter type that does not exist, one
        // row too few, one row too many.
        s = raw, s[raw.size() / (size_t(p.h)) * size_t(p.h / 2)] = 5;
        ExpectAsLibpng(WithStream(png, Deflated(s), 8192), kind + "filter type 5", false);
        s.assign(raw.begin(), raw.end() - ptrdiff_t(raw.size() / size_t(p.h)));
        ExpectAsLibpng(WithStream(png, Deflated(s), 8192), kind + "a row short", false);
        s = raw, s.insert(s.end(), raw.begin(), raw.begin() + ptrdiff_t(raw.size() / size_t(p.h)));
        ExpectAsLibpng(WithStream(png, Deflated(s), 8192), kind + "a row more", true);

        // The image ends without IEND; a chunk claims 2 GB that the file does not hold.
        std::vector<Chunk> c = Chunks(png);
        c.pop_back();
        ExpectAsLibpng(Join(c), kind + "no IEND", false);
        std::vector<uint8_t> claim = WithStream(png, stream, 8192);
        claim[33] = 0x7f, claim[34] = claim[35] = claim[36] = 0xf0;
        ExpectAsLibpng(claim, kind + "IDAT longer than the file", false);
    }
}

// The readers' pixel limit holds on the way that bypasses libpng: the same message as before.
TEST(PngReader, PixelLimitNamesTheSize) {
    Written p;
    p.w = 900, p.h = 300, p.noise = false;
    const std::string file = TempName("limit.png");
    WriteBytes(file, WritePng(p));
    SetImagePixelLimit(900 * 300 - 1);
    PlanarImage planes;
    std::string error;
    EXPECT_FALSE(ReadPlanarImage(file, &planes, &error));
    SetImagePixelLimit(kMaxImagePixels);
    EXPECT_NE(error.find("900x300"), std::string::npos) << error;
    EXPECT_TRUE(ReadPlanarImage(file, &planes, &error)) << error;
    remove(file.c_str());
}
#endif
