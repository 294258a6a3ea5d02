// Writes the seed corpora of the fuzz targets, one folder per target under the given folder,
// from the code's own writers: the test shapes as path records, settings files, maps blobs and
// descriptors of a few styles, TIFF and PNG images of every layout the readers take, SVG
// files, replay files. Also puts two small TIFFs into the Maps folder beside this program
// (the fuzzers' Maps folder too), so that seeds naming "gray.tif" and "color.tif" load them.
//
//   make_seeds OUTPUT_FOLDER [SVG_FILE...]
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/descriptors.h"
#include "host/image_io.h"
#include "host/path_records.h"
#include "host/svg_path.h"
#include "maps/descriptor.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/maps_blob.h"
#include "maps/settings_file.h"
#include "platform/platform.h"
#include "style/style.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before the first seed is written. Put builds its paths from it, and
// HostileStyleSeeds reads finished seeds back through it, so it has to stay the same for the whole
// run.
std::string gOut;
int gWritten = 0;

// Creates the target's folder on first use, so a new target needs no setup elsewhere. A name
// identifies a seed within its target: writing the same name again replaces the file, while the
// counter still goes up.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(gOut + "/" + target);
    std::ofstream f(gOut + "/" + target + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++gWritten;
}
void Put(const std::string& target, const std::string& name, const std::string& text) {
    Put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}
// A file that cannot be opened gives an empty vector, not an error. Callers that care test for
// emptiness or a minimum size.
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// ---- images ---------------------------------------------------------------------------------

struct TiffKind {
    const char* name;
    uint16_t samples, bits, photometric, compression;
    bool tiled, planar, alpha;
};

// Declared ahead of its definition because both the create and the append path below call it.
bool WriteTiffPage(TIFF* t, const TiffKind& k, uint32_t w, uint32_t h);

// The mode goes to libtiff, not to fopen: "w8" asks for BigTIFF and the "b" in "wb" for big-endian
// byte order, not for binary. The file is closed even when the page failed, so the handle never
// leaks.
bool WriteTiffKindMode(const std::string& path, const TiffKind& k, uint32_t w, uint32_t h, const char* mode) {
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (!t) return false;
    bool ok = WriteTiffPage(t, k, w, h);
    TIFFClose(t);
    return ok;
}
bool WriteTiffKind(const std::string& path, const TiffKind& k, uint32_t w, uint32_t h) {
    return WriteTiffKindMode(path, k, w, h, "w");
}
// Another page at the end of an existing file.
bool AppendPage(const std::string& path, const TiffKind& k) {
    // Mode "a" keeps the existing pages and adds a directory after them. The new page is always 7
    // x 5, so in the two-page seed its size differs from the 16 x 16 first page.
    TIFF* t = TIFFOpen(path.c_str(), "a");
    if (!t) return false;
    bool ok = WriteTiffPage(t, k, 7, 5);
    TIFFClose(t);
    return ok;
}

// Writes one page and closes its directory. All the layout fields are set before any pixel data,
// because libtiff derives tile, strip and scanline sizes from them.
bool WriteTiffPage(TIFF* t, const TiffKind& k, uint32_t w, uint32_t h) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // The alpha channel is already counted in samples: gray with alpha has samples = 2, one of
    // them declared as extra. Without this tag a reader would see a second sample of unspecified
    // meaning.
    if (k.alpha) {
        uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        // A TIFF colour map needs 2^bits entries in each of its three arrays. With 4 bits that is
        // 16 entries, and the last one is red 60000, green 20535, blue 3855, all within 16 bits.
        // Deeper palettes would make the products wrap.
        std::vector<uint16_t> r(size_t(1) << k.bits), g(r.size()), b(r.size());
        for (size_t i = 0; i < r.size(); ++i) r[i] = uint16_t(i * 4000), g[i] = uint16_t(65535 - i * 3000), b[i] = uint16_t(i * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    bool ok = true;
    // Separate planes store each sample in its own strips, so RGB becomes three passes with one
    // sample per pixel. Interleaved data is one pass with all the samples together.
    const int planes = k.planar ? k.samples : 1;
    const int perPixel = k.planar ? 1 : k.samples;
    if (k.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // The size comes from libtiff and covers a full 16 x 16 tile, even if the image is
        // smaller: a 5 x 3 image still writes one whole tile, the rest being padding.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
        for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i * 37 + 11);
        for (ttile_t n = 0; n < TIFFNumberOfTiles(t) && ok; ++n) ok = TIFFWriteEncodedTile(t, n, tile.data(), tile.size()) >= 0;
    } else {
        // Two rows per strip make a 3-row image end in a short strip of one row, which readers
        // must not take for a full one.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
        // Rounds up to whole bytes, as TIFF rows do: 5 pixels of 1 bit take (5 + 7) / 8 = 1 byte,
        // and 5 pixels of 4 bits take (20 + 7) / 8 = 3.
        std::vector<uint8_t> row(size_t((uint64_t(w) * perPixel * k.bits + 7) / 8));
        // Rows go out top to bottom, one plane after the other, the sequential order that
        // compressed scanline writing needs. The pattern depends on row and plane, so swapped rows
        // or planes show up as different pixels.
        for (int p = 0; p < planes && ok; ++p)
            for (uint32_t y = 0; y < h && ok; ++y) {
                for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i + y) * 29 + p * 71);
                ok = TIFFWriteScanline(t, row.data(), y, uint16_t(p)) == 1;
            }
    }
    // The directory is written only when all the data went in; a failed write reports false
    // without finishing the page.
    return ok && TIFFWriteDirectory(t);
}

// Other functions pick entries by position: 1 (gray with alpha) and 4 (rgb8) for the Maps folder,
// 4 and 7 (tiled) for the hostile images. Add new kinds at the end, or adjust those indices too.
const TiffKind kTiffKinds[] = {
    {"gray8", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false, false},
    {"gray8-alpha", 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false, true},
    {"white1", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false, false, false},
    {"gray16-lzw", 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, false, false},
    {"rgb8", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, false, false},
    {"rgba8-deflate", 4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, false, true},
    {"rgb8-planar", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, true, false},
    {"rgb8-tiled-lzw", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, false, false},
    {"palette4", 1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false, false, false},
    {"separated8", 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false, false, false},
};

// Besides the seeds, this leaves c1.png to c4.png in the work folder. HostileImageSeeds reads c3
// and c4 from there, so it has to run later and before the folder is removed.
void ImageSeeds(const std::string& work) {
    for (const TiffKind& k : kTiffKinds) {
        std::string path = work + "/" + k.name + ".tif";
        // 5 x 3 is deliberately uneven: the width fills no whole byte at 1 or 4 bits, and the
        // height is no multiple of the strip. A kind that libtiff cannot write, for example for
        // want of its codec, is reported and skipped.
        if (!WriteTiffKind(path, k, 5, 3)) {
            fprintf(stderr, "make_seeds: could not write %s\n", path.c_str());
            continue;
        }
        Put("load_image", std::string(k.name) + ".tif", Read(path));
        Put("host_image", std::string(k.name) + ".tif", Read(path));
    }
    for (int channels = 1; channels <= 4; ++channels) {
        qbhost::Image image;
        image.width = 4, image.height = 3, image.channels = channels;
        for (int i = 0; i < 4 * 3 * channels; ++i) image.pixels.push_back(uint8_t(i * 23));
        Put("host_image", "zlib-" + std::to_string(channels) + ".png", qbhost::EncodePngWithZlib(image));
        std::string path = work + "/c" + std::to_string(channels) + ".png", error;
        if (qbhost::WriteImage(path, image, &error)) Put("host_image", "libpng-" + std::to_string(channels) + ".png", Read(path));
    }
    // Files of other writers' making, as the reader's own inflating takes them: 8 and 16 bits,
    // every filter, a full 32 KB window and a small one, flat rows (inflated a few at a time)
    // and noise (inflated whole).
    for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (int depth : {8, 16})
            for (bool flat : {false, true}) {
                // The sizes put the pixel data on both sides of 32 KB: from 64 x 40 = 2,560 bytes
                // for 8-bit gray noise up to 200 x 8 x 60 = 96,000 bytes for flat 16-bit RGBA.
                const int w = flat ? 200 : 64, h = flat ? 60 : 40;
                const int channels = type == PNG_COLOR_TYPE_GRAY ? 1 : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : type == PNG_COLOR_TYPE_RGB ? 3 : 4;
                const size_t rowBytes = size_t(w) * size_t(channels) * size_t(depth / 8);
                std::vector<uint8_t> pixels(rowBytes * size_t(h));
                // A fixed start value per type and depth keeps the noise the same from run to run.
                uint32_t seed = uint32_t(type * 31 + depth);
                for (size_t i = 0; i < pixels.size(); ++i) {
                    seed = seed * 1103515245u + 12345u;
                    // Flat images hold 9 in the upper 30 rows and 250 in the lower 30. Noise takes
                    // the top byte of the generator's state, since the low bits of such a
                    // generator repeat after short periods.
                    pixels[i] = flat ? uint8_t(i / rowBytes < size_t(h / 2) ? 9 : 250) : uint8_t(seed >> 24);
                }
                const std::string path = work + "/libpng-filters.png";
                FILE* f = fopen(path.c_str(), "wb");
                if (!f) continue;
                png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
                png_infop info = png_create_info_struct(png);
                png_init_io(png, f);
                png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type, PNG_INTERLACE_NONE,
                             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                png_set_filter(png, 0, PNG_ALL_FILTERS);
                // libpng emits an image data chunk whenever this buffer fills, so compressed data
                // longer than 512 bytes is spread over several chunks and the reader has to join
                // them.
                png_set_compression_buffer_size(png, 512);
                std::vector<png_bytep> rows(static_cast<size_t>(h));
                // libpng keeps only these pointers, so both pixels and rows must stay alive until
                // png_write_png returns.
                for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * rowBytes;
                png_set_rows(png, info, rows.data());
                png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
                png_destroy_write_struct(&png, &info);
                // Closing flushes the buffered bytes; reading the file back before this could give
                // a shortened seed.
                fclose(f);
                Put("host_image", "libpng-" + std::to_string(type) + "-" + std::to_string(depth) + (flat ? "-flat" : "-noise") + ".png",
                    Read(path));
            }
}

// Two images in the Maps folder: one gray with alpha (an intensity source), one colour.
bool MapsFolderImages(std::string* gray, std::string* color) {
    char folder[1024];
    if (!platform::ModuleFolder(folder, sizeof folder)) return false;
    // No separator is added, so this relies on ModuleFolder returning a path that ends with one.
    std::string maps = std::string(folder) + "Maps";
    fs::create_directories(maps);
    *gray = maps + "/gray.tif";
    *color = maps + "/color.tif";
    // The two sizes differ, 6 x 4 and 3 x 7, so mixing up the images or their sides changes the
    // result. If the gray image fails, the colour one is not attempted.
    return WriteTiffKind(*gray, kTiffKinds[1], 6, 4) && WriteTiffKind(*color, kTiffKinds[4], 3, 7);
}

// ---- paths ----------------------------------------------------------------------------------

std::vector<uint8_t> WithSize(int w, int h, const std::vector<uint8_t>& records) {
    // Prefixes the records with width and height, 16 bits each, low byte first: 400 x 240 becomes
    // 144, 1, 240, 0.
    std::vector<uint8_t> v = {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
    v.insert(v.end(), records.begin(), records.end());
    return v;
}

// Path records are big-endian whatever the machine. The first byte is widened to unsigned before
// the shift, so a set top bit does not overflow a signed int; the final cast restores the sign.
int32_t Be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]); }

// Records of a 512 x 512 document as the outlines target's compact knots: on the grid of
// op bits 1-2 = 3 a coordinate is x << 15, which is one pixel of that document. The knots go
// into a 128 x 128 document: a quarter of the size keeps flattened curves short and rasters
// small, so the fuzzer runs many more inputs.
std::vector<uint8_t> Compact(const std::vector<uint8_t>& records, uint8_t outer, uint8_t inner, uint8_t joins,
                             uint8_t miter) {
    // An 8-byte header comes first: both sizes as 16-bit values, low byte first and stored less
    // one, then one byte for each of the four settings.
    std::vector<uint8_t> v = {127, 0, 127, 0, outer, inner, joins, miter};  // 128 is 1 + 127
    auto put16 = [&](int32_t x) {
        // A coordinate is a fraction of the document with 24 fractional bits, so the middle, 1 <<
        // 23, becomes 256. The result fits 16 bits for points within 64 document widths of the
        // origin.
        int16_t c = int16_t(x >> 15);
        v.push_back(uint8_t(c)), v.push_back(uint8_t(uint16_t(c) >> 8));
    };
    bool newSubpath = false, open = false;
    // Path records are 26 bytes each; an incomplete one at the end is ignored.
    for (size_t at = 0; at + 26 <= records.size(); at += 26) {
        const uint8_t* r = &records[at];
        int16_t type = int16_t(r[0] << 8 | r[1]);
        // Types 0 and 3 start a closed and an open subpath. They produce no output themselves:
        // newSubpath marks just the next knot, while open holds until the next subpath record.
        if (type == 0 || type == 3) {
            newSubpath = true, open = type == 3;
            continue;
        }
        // What remains after this is a knot of type 1, 2, 4 or 5; other records, such as fill
        // rules, have no compact form and are dropped.
        if (type < 0 || type > 5) continue;
        // Records store the vertical coordinate before the horizontal one, and the incoming
        // control point, the anchor and the outgoing control point in that order. The compact form
        // puts the anchor first and x before y.
        int32_t by = Be32(r + 2), bx = Be32(r + 6), y = Be32(r + 10), x = Be32(r + 14), ay = Be32(r + 18), ax = Be32(r + 22);
        bool curve = by != y || bx != x || ay != y || ax != x;
        // Bit 0 starts a subpath, bits 1-2 pick the grid, bit 3 says control points follow, bit 4
        // means open, bit 5 marks types 2 and 5. A straight type 2 knot that starts a closed
        // subpath gives 1 + 6 + 32 = 39. Bit 3 must agree with what is pushed below: a knot takes
        // 5 bytes without control points and 13 with them.
        uint8_t op = uint8_t((newSubpath ? 1 : 0) | 3 << 1 | (curve ? 8 : 0) | (open ? 16 : 0) |
                             (type == 2 || type == 5 ? 32 : 0));
        v.push_back(op);
        put16(x), put16(y);
        if (curve) put16(bx), put16(by), put16(ax), put16(ay);
        newSubpath = false;
    }
    return v;
}

void PathSeeds(const std::vector<std::string>& svgFiles) {
    int n = 0;
    for (const std::string& name : shapes::ShapeNames()) {
        shapes::PathBuilder p(512, 512);
        if (!shapes::BuildShape(name, &p)) continue;
        Put("path_records", name, WithSize(512, 512, p.bytes()));
        // Each shape with the three joins and both bevels, in turn.
        Put("outlines", name, Compact(p.bytes(), 12, 9, uint8_t(n % 3 | (n + 1) % 3 << 2), 3));
        ++n;
    }
    shapes::PathBuilder text(512, 512);
    shapes::TextLike(&text);
    Put("outlines", "text-like-miter", Compact(text.bytes(), 30, 20, 2 | 2 << 2, 0));
    for (int seed = 1; seed <= 4; ++seed) {
        shapes::PathBuilder p(512, 512);
        shapes::RandomPolygon(uint32_t(seed), 5 + 6 * seed, &p);
        Put("path_records", "random-" + std::to_string(seed), WithSize(512, 512, p.bytes()));
        // The raw seed number serves as the joins byte, so the third polygon has 3 in the low
        // field, a value the named shapes never use, and the fourth moves on to the second field.
        Put("outlines", "random-" + std::to_string(seed), Compact(p.bytes(), uint8_t(seed * 7), uint8_t(seed * 5), uint8_t(seed), 10));
    }
    // The SVG files as the host turns them into records, and as SVG seeds.
    for (const std::string& file : svgFiles) {
        std::vector<uint8_t> svg = Read(file);
        // An SVG file named on the command line but unreadable or empty ends the run, so a
        // mistyped path cannot quietly thin out the corpus. One that reads but does not parse
        // still becomes an svg_paths seed and merely yields no records.
        if (svg.empty()) {
            fprintf(stderr, "make_seeds: cannot read the SVG file %s\n", file.c_str());
            exit(1);
        }
        std::string base = fs::path(file).stem().string();
        Put("svg_paths", base + ".svg", svg);
        qbhost::SvgPathSet set;
        qbhost::SvgError e;
        if (!qbhost::ReadSvgPaths(svg.data(), svg.size(), &set, &e)) continue;
        for (size_t i = 0; i < set.paths.size(); ++i) {
            std::vector<uint8_t> records = qbhost::PathRecords(set.paths[i], set, 400, 240);
            Put("path_records", base + "-" + std::to_string(i), WithSize(400, 240, records));
        }
    }
    // Between them these cover both quote styles, relative and absolute commands, smooth and
    // quadratic curves, arcs including one with zero radii, and numbers run together: "2.5.5-1-1"
    // reads as 2.5, 0.5, -1, -1.
    const char* svgs[] = {
        "<svg viewBox='0 0 100 100'><path d='M10 10 L90 10 L90 90 Z'/></svg>",
        "<svg width='64' height='32'><path d='m1,1 h10 v10 H1 V1 z M20 2 l5 5 -5 5z'/></svg>",
        "<svg viewBox=\"-5 -5 50 50\"><path d=\"M0 0 C10 0 10 10 20 10 S30 20 40 20 s5 5 0 10 c-5 0 -5 -5 -10 -5Z\"/></svg>",
        "<svg viewBox='0 0 40 40'><path d='M0 20 Q10 0 20 20 T40 20 q-5 10 -10 0 t-10 0 z'/></svg>",
        "<svg viewBox='0 0 40 40'><path d='M10 20 A10 10 0 1 1 30 20 a10 5 45 0 0 -20 0 A0 0 0 0 0 10 20z'/></svg>",
        "<?xml version='1.0'?><!-- c --><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 9 9'>"
        "<g><path id='a' d='M1e0,1E0 2.5.5-1-1 .5e1 3'/></g><path d='M0 0'/></svg>",
    };
    int i = 0;
    for (const char* s : svgs) Put("svg_paths", "written-" + std::to_string(i++) + ".svg", std::string(s));
}

// ---- style data -----------------------------------------------------------------------------

// The styles the settings, blob and descriptor seeds are written from: the defaults; the
// defaults with both images as maps and the colour one as reflection; odd values everywhere.
void StyleVariant(int variant, StyleParameters* s, ImageEntry* gray, ImageEntry* color) {
    SetStyleDefaults(*s);
    // Frees the entries of the previous variant before new ones are appended. The list must
    // therefore be null or valid on entry, which is why StyleSeeds clears it before its loop.
    ReleaseMapList(&s->maps);
    s->reflectionImage = nullptr;
    // Variant 0 must stay free of maps and reflection: HostileStyleSeeds patches the end of its
    // settings file on that assumption.
    if (variant == 0) return;
    s->reflectionImage = color;
    const uint32_t flags[] = {0x10001, 0x20020, 0x40004, 0x70010 | 0x100};
    for (int k = 0; k < 4; ++k) {
        MapEntry* e = NewMapEntry();
        e->flagWord = flags[k];
        e->amount = 40 * k + 20;
        e->width = 20.f + float(k), e->height = 10.f, e->angle = float(k) * 0.7f;
        e->centerX = 5.f * float(k), e->centerY = 3.f;
        // Entries 0 and 2 use the colour image, 1 and 3 the gray one. Entries only point at the
        // images, which the image list owns, so several can share one.
        e->image = k & 1 ? gray : color;
        e->mapping.mode = uint32_t(k % 2);
        AppendMapEntry(&s->maps, e);
    }
    // Variant 2 keeps the four maps of variant 1 and pushes the other fields to their ends: the
    // inner bevel at its maximum size, depth and miter limit, the outer one at size 1 with depth
    // and miter limit 0.
    if (variant == 2) {
        s->bevels[kBevelInner] = BevelRecord{kMaxBevelSize, kMaxBevelDepth, 0x248, kMaxMiterLimit};
        s->bevels[kBevelOuter] = BevelRecord{1, 0, 0x130, 0};
        s->materialLinks[0] = 2, s->materialLinks[1] = 0;
        s->ambientRed = 255;
        SetLightDirection(s->lights[1], 0.f, 0.f, -1.f);
    }
}

void StyleSeeds(TestHost& host, const std::string& work) {
    std::string grayPath, colorPath;
    // Only a warning: the run goes on and still writes the style seeds.
    if (!MapsFolderImages(&grayPath, &colorPath)) fprintf(stderr, "make_seeds: no Maps folder images\n");
    ImageEntry* gray = LoadImage(grayPath.c_str(), true);
    ImageEntry* color = LoadImage(colorPath.c_str(), false);
    EnsureStyleRecord();
    StyleParameters* s = Style();
    s->maps = nullptr;
    for (int variant = 0; variant < 3; ++variant) {
        StyleVariant(variant, s, gray, color);
        std::string name = "style-" + std::to_string(variant);
        std::string file = work + "/" + name + ".qbx";
        if (WriteSettingsFile(file.c_str())) Put("settings_file", name + ".qbx", Read(file));
        std::vector<uint8_t> blob(MapsBlobSize(s->maps));
        if (WriteMapsBlob(blob.data(), blob.size(), s->maps, 0, 0)) Put("maps_blob", name, blob);
        // A new set of descriptor parameters for each variant, so every seed holds the items of
        // its own style alone.
        TestDescriptors descriptors(host);
        if (WriteDescriptor() && descriptors.parameters().descriptor)
            Put("descriptor", name, TestHost::HandleBytes(descriptors.parameters().descriptor));
    }
    // Map entries and the reflection refer to images on the image list, so they are dropped before
    // the list itself is released.
    ReleaseMapList(&s->maps);
    s->reflectionImage = nullptr;
    ReleaseImageList();
}

void ReplaySeeds() {
    using E = qbhost::DescriptorEntry;
    // The array reference accepts exactly four characters plus the terminator, so a key of any
    // other length does not compile.
    auto entry = [](const char (&key)[5], E::Kind kind) {
        E e;
        e.key = hostapi::Code(key);
        e.kind = kind;
        return e;
    };
    std::vector<E> entries;
    E size = entry("ieSZ", E::Integer);
    size.integer = 12;
    E px = entry("l1PX", E::Float);
    px.real = -0.25;
    E reflection = entry("rfMP", E::String);
    // The name MapsFolderImages gives its colour image, without a terminating zero; the two have
    // to change together.
    reflection.bytes = {'c', 'o', 'l', 'o', 'r', '.', 't', 'i', 'f'};
    E maps = entry("maPS", E::Text);
    maps.bytes = {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    entries = {size, px, reflection, maps};
    Put("replay_file", "entries", qbhost::FormatDescriptor(entries));
}

// ---- hostile variants --------------------------------------------------------------------

// Cut short at a few places: every reader must stop at the end of what is there.
void Truncations(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    // 100 bytes give cuts of 1, 3, 8, 50 and 99. Lengths not below the full size are passed over,
    // which also covers empty input, where size() - 1 wraps to a huge number.
    for (size_t keep : {size_t(1), size_t(3), size_t(8), bytes.size() / 2, bytes.size() - 1})
        if (keep < bytes.size()) Put(target, name + "-cut" + std::to_string(keep), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)));
}
// Works on its own copy and overwrites in place. The length never changes: values that would land
// past the end are dropped.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::initializer_list<uint8_t> with) {
    for (uint8_t b : with)
        if (at < bytes.size()) bytes[at++] = b;
    return bytes;
}

// Starts from the seeds StyleSeeds has already put into the output folder, so it must run after
// it. A seed that was not written reads back as empty and is skipped by the size check.
void HostileStyleSeeds() {
    for (const char* target : {"settings_file", "maps_blob", "descriptor"})
        for (int variant = 0; variant < 3; ++variant) {
            const std::string name = "style-" + std::to_string(variant) + (std::string(target) == "settings_file" ? ".qbx" : "");
            const std::vector<uint8_t> bytes = Read(gOut + "/" + target + "/" + name);
            if (bytes.size() < 8) continue;
            Truncations(target, name, bytes);
            Put(target, name + "-magic", Patched(bytes, 0, {'Q', 'B', 'X', 0xFF}));
            // A maps blob opens with its 16-bit entry count, here raised to 65535 while the data
            // behind it stays the same.
            if (std::string(target) == "maps_blob") Put(target, name + "-count", Patched(bytes, 0, {0xFF, 0xFF}));
            // A descriptor item's byte count.
            if (std::string(target) == "descriptor") Put(target, name + "-count", Patched(bytes, 8, {0xFF, 0xFF, 0xFF, 0x7F}));
        }
    // Settings without maps or reflection end with the name length (16 bits) and the map
    // count (32 bits): both huge, and a count the records never follow.
    const std::vector<uint8_t> plain = Read(gOut + "/settings_file/style-0.qbx");
    if (plain.size() > 6) {
        // The last 6 bytes are 2 for the name length and 4 for the map count. In a file of 100
        // bytes they start at 94 and 96, hence at + 2 for the count.
        const size_t at = plain.size() - 6;
        Put("settings_file", "huge-name", Patched(plain, at, {0xFF, 0xFF}));
        Put("settings_file", "huge-count", Patched(plain, at + 2, {0xFF, 0xFF, 0xFF, 0xFF}));
        Put("settings_file", "missing-maps", Patched(plain, at + 2, {3, 0, 0, 0}));
    }
}

// TIFFs the image readers must refuse or read whole: BigTIFF, big-endian, tiled, JPEG,
// several pages, with their truncations and a wrong magic; PNGs cut short or mislabelled.
void HostileImageSeeds(const std::string& work) {
    const TiffKind rgb = kTiffKinds[4], tiled = kTiffKinds[7];
    struct Variant {
        const char* name;
        const char* mode;
        TiffKind kind;
        int pages;
    } variants[] = {
        {"bigtiff", "w8", rgb, 1},
        {"big-endian", "wb", rgb, 1},
        {"big-endian-tiled", "wb", tiled, 1},
        {"jpeg-tiled", "w", {"jpeg", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG, true, false, false}, 1},
        {"two-pages", "w", rgb, 2},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> made;
    for (const Variant& v : variants) {
        const std::string path = work + "/" + v.name + ".tif";
        bool ok = WriteTiffKindMode(path, v.kind, 16, 16, v.mode);
        // Starts at 1 because the first page exists already; only the two-page variant enters the
        // loop.
        for (int page = 1; ok && page < v.pages; ++page) ok = AppendPage(path, v.kind);
        if (!ok) {
            fprintf(stderr, "make_seeds: could not write %s\n", path.c_str());
            continue;
        }
        made.push_back({v.name, Read(path)});
    }
    // These come from ImageSeeds by way of the work folder; one that is absent is left out.
    for (const char* c : {"c3", "c4"}) {
        std::vector<uint8_t> png = Read(work + "/" + c + ".png");
        if (!png.empty()) made.push_back({std::string("png-") + c, png});
    }
    for (auto& [name, bytes] : made)
        for (const char* target : {"load_image", "host_image"}) {
            const std::string ext = name.rfind("png", 0) == 0 ? ".png" : ".tif";
            Put(target, name + ext, bytes);
            Truncations(target, name + ext, bytes);
            // In a TIFF, bytes 2 and 3 hold the version, 42 or 43 for BigTIFF; 0x2B2B is neither
            // in either byte order. In a PNG the same bytes fall inside the signature.
            Put(target, name + "-magic" + ext, Patched(bytes, 2, {0x2A + 1, 0x2B}));
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER [SVG_FILE...]\n");
        return 2;
    }
    gOut = argv[1];
    // Silences warnings only; libtiff's error messages still appear beside the tool's own.
    TIFFSetWarningHandler(nullptr);
    std::string work = gOut + "/.work";
    fs::create_directories(work);
    {
        // The inner block destroys the host before the clean-up. Inside it the order matters: the
        // two hostile steps read what ImageSeeds and StyleSeeds left behind.
        TestHost host;
        host.CaptureMessages();
        ImageSeeds(work);
        PathSeeds(std::vector<std::string>(argv + 2, argv + argc));
        StyleSeeds(host, work);
        ReplaySeeds();
        HostileStyleSeeds();
        HostileImageSeeds(work);
    }
    // The scratch files lie inside the output folder, so they are removed once the last step has
    // read them, leaving just the target folders.
    fs::remove_all(work);
    printf("make_seeds: %d seeds in %s\n", gWritten, gOut.c_str());
    return 0;
}
