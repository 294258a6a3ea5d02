#include "host/image_io.h"
#include "host/threads.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#include <process.h>
#else
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qbhost {

namespace {
std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(uint8_t(c)));
    return s;
}
std::string Extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot + 1));
}

// Sides beyond what the module takes, or more pixels than a 32-bit host could hold with room
// to spare, are refused before anything is allocated: a small file may claim any size.
int64_t gPixelLimit = kMaxImagePixels;

bool SaneSize(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= gPixelLimit;
}
// Names the limits a size is outside of.
std::string SizeError(const std::string& path, uint64_t w, uint64_t h) {
    return path + ": image size " + std::to_string(w) + "x" + std::to_string(h) + " is outside 1.." +
           std::to_string(kMaxImageSide) + " a side (at most " + std::to_string(gPixelLimit) + " pixels)";
}

// TIFF: errors are collected so that a bad file gives one line, not libtiff's chatter.
std::string gTiffError;
void TiffError(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, ap);
    if (!gTiffError.empty()) return;
    // Some of libtiff's messages run over several lines: one line, single spaces.
    std::string text = std::string(module ? module : "") + (module ? ": " : "") + buf;
    for (char c : text) {
        const char k = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        if (!(k == ' ' && !gTiffError.empty() && gTiffError.back() == ' ')) gTiffError += k;
    }
}
void TiffWarning(const char*, const char*, va_list) {}

struct TiffHandlers {
    TIFFErrorHandler error, warning;
    TiffHandlers() : error(TIFFSetErrorHandler(TiffError)), warning(TIFFSetWarningHandler(TiffWarning)) {
        gTiffError.clear();
    }
    ~TiffHandlers() {
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    }
};

// Decoded rows go where the sink says, one at a time, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The image's size, before any row; false when there is no memory for it.
    virtual bool Begin(int32_t width, int32_t height, int channels) = 0;
    // Where row y is decoded to: width × channels bytes, interleaved.
    virtual uint8_t* RowAt(int32_t y) = 0;
    // Row y is complete.
    virtual void Done(int32_t y) = 0;
    // Row y decoded elsewhere (rowBytes = width × channels bytes, interleaved).
    virtual void Take(int32_t y, const uint8_t* row, size_t rowBytes) {
        memcpy(RowAt(y), row, rowBytes);
        Done(y);
    }
    int sourceBits = 8;  // bits per sample in the file
};

// Rows decoded in place into an interleaved image.
class InterleavedSink final : public RowSink {
public:
    explicit InterleavedSink(Image* image) : image_(image) {}
    bool Begin(int32_t width, int32_t height, int channels) override {
        image_->width = width, image_->height = height, image_->channels = channels;
        row_ = size_t(width) * size_t(channels);
        try {
            image_->pixels.resize(row_ * size_t(height));
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        return true;
    }
    uint8_t* RowAt(int32_t y) override { return image_->pixels.data() + row_ * size_t(y); }
    void Done(int32_t) override {}

private:
    Image* image_;
    size_t row_ = 0;
};

// One interleaved row of n pixels spread over the channels' rows, and gathered back. Plain
// loops over distinct memory, one per channel count, so that the compiler can vectorise them.
void SpreadRow(const uint8_t* __restrict row, int channels, uint8_t* __restrict* to, int32_t n) {
    uint8_t* __restrict p0 = to[0];
    uint8_t* __restrict p1 = to[1];
    uint8_t* __restrict p2 = to[2];
    uint8_t* __restrict p3 = to[3];
    switch (channels) {
    case 1: memcpy(p0, row, size_t(n)); break;
    case 2:
        for (int32_t x = 0; x < n; ++x) p0[x] = row[2 * x], p1[x] = row[2 * x + 1];
        break;
    case 3:
        for (int32_t x = 0; x < n; ++x) p0[x] = row[3 * x], p1[x] = row[3 * x + 1], p2[x] = row[3 * x + 2];
        break;
    default:
        for (int32_t x = 0; x < n; ++x)
            p0[x] = row[4 * x], p1[x] = row[4 * x + 1], p2[x] = row[4 * x + 2], p3[x] = row[4 * x + 3];
        break;
    }
}

void GatherRow(uint8_t* __restrict row, int channels, const uint8_t* const* from, int32_t n) {
    const uint8_t* __restrict p0 = from[0];
    const uint8_t* __restrict p1 = from[1];
    const uint8_t* __restrict p2 = from[2];
    const uint8_t* __restrict p3 = from[3];
    switch (channels) {
    case 1: memcpy(row, p0, size_t(n)); break;
    case 2:
        for (int32_t x = 0; x < n; ++x) row[2 * x] = p0[x], row[2 * x + 1] = p1[x];
        break;
    case 3:
        for (int32_t x = 0; x < n; ++x) row[3 * x] = p0[x], row[3 * x + 1] = p1[x], row[3 * x + 2] = p2[x];
        break;
    default:
        for (int32_t x = 0; x < n; ++x)
            row[4 * x] = p0[x], row[4 * x + 1] = p1[x], row[4 * x + 2] = p2[x], row[4 * x + 3] = p3[x];
        break;
    }
}

// Rows decoded into one scratch row, then spread over the planes.
class PlanarSink final : public RowSink {
public:
    explicit PlanarSink(PlanarImage* image) : image_(image) {}
    bool Begin(int32_t width, int32_t height, int channels) override {
        image_->width = width, image_->height = height, image_->channels = channels;
        try {
            row_.resize(size_t(width) * size_t(channels));
            for (int c = 0; c < 4; ++c) image_->planes[c] = {};
        } catch (const std::bad_alloc&) {
            return false;
        }
        // A plane's fresh pages cost more than anything else in reading a flat document: the
        // planes are had on threads of their own.
        bool had[4] = {true, true, true, true};
        ParallelFor(channels, [&](int c) {
            try {
                image_->planes[c].resize(size_t(width) * size_t(height));
            } catch (const std::exception&) {
                had[c] = false;
            }
        });
        return had[0] && had[1] && had[2] && had[3];
    }
    uint8_t* RowAt(int32_t) override { return row_.data(); }
    void Done(int32_t y) override { Take(y, row_.data(), row_.size()); }
    void Take(int32_t y, const uint8_t* row, size_t) override {
        const size_t at = size_t(y) * size_t(image_->width);
        uint8_t* to[4] = {};
        for (int c = 0; c < image_->channels; ++c) to[c] = image_->planes[c].data() + at;
        SpreadRow(row, image_->channels, to, image_->width);
    }

private:
    PlanarImage* image_;
    std::vector<uint8_t> row_;
};

// The largest single buffer a TIFF of the largest image needs: one strip of 2^28 8-bit RGBA
// pixels. On a 32-bit host that is already more than can be had at once.
constexpr int64_t kMaxTiffBuffer = int64_t(sizeof(void*) == 4 ? 256 : 1024) << 20;

// The largest strip read at once.
constexpr size_t kTiffStripBuffer = size_t(4) << 20;

std::string OutOfMemory(const std::string& path) { return path + ": not enough memory for the image it describes"; }

bool ReadTiff(const std::string& path, RowSink& sink, std::string* error) {
    TiffHandlers quiet;
    // A file may claim strips or tiles far larger than any image we take: libtiff refuses a
    // single buffer beyond what the largest image needs, instead of asking for gigabytes.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxTiffBuffer));
    TIFF* t = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!t) return *error = path + ": not a readable TIFF file" + (gTiffError.empty() ? "" : " (" + gTiffError + ")"), false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, extra = 0, *extraTypes = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (!SaneSize(w, h)) {
        TIFFClose(t);
        return *error = SizeError(path, w, h), false;
    }
    uint16_t bits = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    sink.sourceBits = bits;
    bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    bool alpha = extra > 0;
    const int channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    if (!sink.Begin(int32_t(w), int32_t(h), channels)) {
        TIFFClose(t);
        return *error = OutOfMemory(path), false;
    }
    // 8-bit grey or RGB, with at most one alpha, is taken as stored: libtiff's RGBA reading
    // would multiply unassociated alpha into the colour, and a layer keeps the two apart.
    bool direct = bits == 8 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(t) &&
                  (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB) &&
                  extra <= 1 && spp == channels;
    if (direct) {
        const size_t rowBytes = size_t(w) * size_t(spp);
        bool ok = TIFFScanlineSize(t) == tmsize_t(rowBytes);
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min(rowsPerStrip, h);
        // A strip at a time where strips are small: libtiff then decodes each at once (Deflate
        // with libdeflate natively) instead of a row at a time. A strip of many megabytes is
        // read a row at a time, without a copy of it.
        std::vector<uint8_t> strip;
        if (ok && rowsPerStrip >= 1 && uint64_t(rowsPerStrip) * rowBytes <= kTiffStripBuffer &&
            TIFFStripSize(t) == tmsize_t(rowsPerStrip * rowBytes))
            strip.resize(rowsPerStrip * rowBytes);
        for (uint32_t y = 0; ok && y < h && !strip.empty(); y += rowsPerStrip) {
            const uint32_t rows = std::min(rowsPerStrip, h - y);
            ok = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, 0), strip.data(), tmsize_t(rows * rowBytes)) ==
                 tmsize_t(rows * rowBytes);
            for (uint32_t r = 0; ok && r < rows; ++r) sink.Take(int32_t(y + r), strip.data() + r * rowBytes, rowBytes);
        }
        for (uint32_t y = 0; ok && y < h && strip.empty(); ++y) {
            ok = TIFFReadScanline(t, sink.RowAt(int32_t(y)), y, 0) == 1;
            if (ok) sink.Done(int32_t(y));
        }
        TIFFClose(t);
        if (!ok) return *error = path + ": cannot decode the TIFF image" + (gTiffError.empty() ? "" : " (" + gTiffError + ")"), false;
        return true;
    }
    std::vector<uint32_t> rgba(size_t(w) * h);
    int ok = TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(t);
    if (!ok) return *error = path + ": cannot decode the TIFF image" + (gTiffError.empty() ? "" : " (" + gTiffError + ")"), false;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = sink.RowAt(int32_t(y));
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t p = rgba[size_t(y) * w + x];
            if (gray) *out++ = uint8_t(TIFFGetR(p));
            else *out++ = uint8_t(TIFFGetR(p)), *out++ = uint8_t(TIFFGetG(p)), *out++ = uint8_t(TIFFGetB(p));
            if (alpha) *out++ = uint8_t(TIFFGetA(p));
        }
        sink.Done(int32_t(y));
    }
    return true;
}

// Rows to encode: each writer asks for them in order, top to bottom.
class RowSource {
public:
    RowSource(int32_t width, int32_t height, int channels) : width(width), height(height), channels(channels) {}
    virtual ~RowSource() = default;
    // Row y, interleaved, into row (width × channels bytes).
    virtual void Fill(int32_t y, uint8_t* row) const = 0;
    size_t RowBytes() const { return size_t(width) * size_t(channels); }
    const int32_t width, height;
    const int channels;
};

class ImageRows final : public RowSource {
public:
    explicit ImageRows(const Image& image) : RowSource(image.width, image.height, image.channels), image_(image) {}
    void Fill(int32_t y, uint8_t* row) const override {
        memcpy(row, image_.pixels.data() + RowBytes() * size_t(y), RowBytes());
    }

private:
    const Image& image_;
};

class PlaneRows final : public RowSource {
public:
    explicit PlaneRows(const PlaneView& view) : RowSource(view.width, view.height, view.channels), view_(view) {}
    void Fill(int32_t y, uint8_t* row) const override {
        const size_t at = size_t(y) * size_t(width);
        const uint8_t* from[4] = {};
        for (int c = 0; c < channels; ++c) from[c] = view_.planes[c] + at;
        GatherRow(row, channels, from, width);
    }

private:
    const PlaneView& view_;
};

// A strip of rows deflated on its own into a zlib stream: what TIFF's Deflate compression
// stores for each strip. libdeflate natively, zlib in the Windows build; level 6 either way,
// libtiff's own default.
class StripDeflater {
public:
    static constexpr int kLevel = 6;
#if defined(_WIN32)
    bool Ok() const { return true; }
    size_t Bound(size_t n) const { return compressBound(uLong(n)); }
    // The stream's size, 0 when it could not be made.
    size_t Deflate(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) const {
        uLongf size = uLongf(capacity);
        return compress2(out, &size, in, uLong(n), kLevel) == Z_OK ? size_t(size) : 0;
    }
#else
    StripDeflater() : c_(libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor) {}
    bool Ok() const { return c_ != nullptr; }
    size_t Bound(size_t n) const { return libdeflate_zlib_compress_bound(c_.get(), n); }
    size_t Deflate(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) const {
        return libdeflate_zlib_compress(c_.get(), in, n, out, capacity);
    }

private:
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c_;
#endif
};

// Strips of kTiffStripRows rows, a batch at a time: filled and deflated on the host's threads,
// each worker with its strips and its deflater, then written in order. A strip's bytes depend
// on its rows alone, so the file is the same for every thread count.
constexpr int32_t kTiffStripRows = 16;

bool WriteTiff(const std::string& path, const RowSource& rows, std::string* error) {
    TiffHandlers quiet;
    std::string tmp = TemporaryNameFor(path);
    const int32_t strips = (rows.height + kTiffStripRows - 1) / kTiffStripRows;
    const int workers = std::max(1, std::min(ThreadCount(), strips));
    const size_t batch = size_t(4) * size_t(workers), stripBytes = rows.RowBytes() * size_t(kTiffStripRows);
    // Everything the strips need, before the file exists: it may not be had.
    std::vector<StripDeflater> deflaters;
    std::vector<std::vector<uint8_t>> raw, packed;
    std::vector<size_t> sizes(batch);
    try {
        deflaters.resize(size_t(workers));
        for (const StripDeflater& d : deflaters)
            if (!d.Ok()) throw std::bad_alloc();
        raw.assign(batch, std::vector<uint8_t>(stripBytes));
        packed.assign(batch, std::vector<uint8_t>(deflaters[0].Bound(stripBytes)));
    } catch (const std::bad_alloc&) {
        return *error = path + ": not enough memory to write the TIFF image", false;
    }
    TIFF* t = TIFFOpen(tmp.c_str(), "w");
    if (!t) return *error = path + ": cannot create the file", false;
    int c = rows.channels;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(rows.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(c));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kTiffStripRows));
    if (c == 2 || c == 4) {
        uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &unassociated);
    }
    bool ok = true;
    for (int32_t s0 = 0; ok && s0 < strips; s0 += int32_t(batch)) {
        const int32_t count = std::min<int32_t>(int32_t(batch), strips - s0);
        ParallelFor(workers, [&](int worker) {
            for (int32_t k = worker; k < count; k += workers) {
                const int32_t y0 = (s0 + k) * kTiffStripRows, y1 = std::min(rows.height, y0 + kTiffStripRows);
                uint8_t* at = raw[size_t(k)].data();
                for (int32_t y = y0; y < y1; ++y, at += rows.RowBytes()) rows.Fill(y, at);
                sizes[size_t(k)] = deflaters[size_t(worker)].Deflate(raw[size_t(k)].data(), size_t(y1 - y0) * rows.RowBytes(),
                                                                     packed[size_t(k)].data(), packed[size_t(k)].size());
            }
        });
        for (int32_t k = 0; ok && k < count; ++k)
            ok = sizes[size_t(k)] > 0 &&
                 TIFFWriteRawStrip(t, uint32_t(s0 + k), packed[size_t(k)].data(), tmsize_t(sizes[size_t(k)])) ==
                     tmsize_t(sizes[size_t(k)]);
    }
    TIFFClose(t);
    if (!ok) {
        remove(tmp.c_str());
        return *error = path + ": cannot write the TIFF image", false;
    }
    return MoveOverTarget(tmp, path, error);
}

void PutBE32(uint8_t* at, uint32_t x) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(x >> (24 - 8 * i));
}

// The checksums of PNG chunks and zlib streams: libdeflate's natively (several times zlib's
// speed on large buffers), zlib's in the Windows build, which has no libdeflate.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
#if defined(_WIN32)
    return uint32_t(crc32_z(crc, data, size));
#else
    return libdeflate_crc32(crc, data, size);
#endif
}
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
#if defined(_WIN32)
    return uint32_t(adler32_z(adler, data, size));
#else
    return libdeflate_adler32(adler, data, size);
#endif
}

// Receives the bytes of a file being written, in order; false when they could not be stored.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

bool PutChunk(const ByteSink& out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8], tail[4];
    PutBE32(head, uint32_t(size));
    memcpy(head + 4, type, 4);
    uint32_t crc = Crc32(0, head + 4, 4);
    if (size) crc = Crc32(crc, data, size);
    PutBE32(tail, crc);
    return out(head, 8) && (size == 0 || out(data, size)) && out(tail, 4);
}

// PNG on zlib. Every row is stored with the Up filter (its difference from the row above;
// the first row's "above" is zeros, so it is stored as it is): one subtraction per byte, and
// rows that repeat become runs of zeros. Deflate runs at its fastest level: the file is
// somewhat larger than the best filters and levels would make, in a fraction of the time.
// (zlib's run-length strategy deflates such rows no faster but makes all their matches one
// byte back, which zlib inflates a byte at a time, four times slower; libdeflate deflates
// them no faster either, and cannot end a piece with a sync flush.)
//
// The stream is deflated in pieces on several threads at once: the filtered rows are cut at
// row boundaries into pieces of about kPieceBytes, fixed by the image alone so that the file
// is the same for every thread count. Each piece is deflated on its own, primed with the
// 32 KB before it (so matches reach across the cut), and ends on a byte boundary with a sync
// flush; the last finishes the stream. The Adler-32 of the whole is combined from the
// pieces'. A batch of pieces at a time keeps the memory bounded on any image size.
constexpr size_t kPieceBytes = size_t(1) << 20;
constexpr size_t kWindow = 32768;

// Bytes left as they come: a piece's buffers are written in full before they are read, and
// zeroing a megabyte per piece first (as a vector's resize does) was a tenth of the encoding.
struct RawBytes {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    void Allocate(size_t n) {
        bytes.reset(new uint8_t[n]);
        size = n;
    }
    uint8_t* data() const { return bytes.get(); }
};

struct Piece {
    int32_t first = 0, end = 0;  // rows
    RawBytes filtered, packed;
    uLong adler = 1;
    bool ok = false;
};

void FilterPiece(const RowSource& rows, Piece& p) {
    const size_t n = rows.RowBytes();
    std::vector<uint8_t> above(n, 0), current(n);
    if (p.first > 0) rows.Fill(p.first - 1, above.data());
    p.filtered.Allocate((n + 1) * size_t(p.end - p.first));
    uint8_t* f = p.filtered.data();
    for (int32_t y = p.first; y < p.end; ++y, f += n + 1) {
        rows.Fill(y, current.data());
        f[0] = 2;  // Up
        const uint8_t* __restrict c = current.data();
        const uint8_t* __restrict a = above.data();
        uint8_t* __restrict o = f + 1;
        for (size_t i = 0; i < n; ++i) o[i] = uint8_t(c[i] - a[i]);
        current.swap(above);
    }
}

// Deflates a piece primed with the window before it; the last one finishes the stream.
void DeflatePiece(Piece& p, const uint8_t* window, size_t windowSize, bool last) {
    z_stream z{};
    p.ok = false;
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    bool ok = windowSize == 0 || deflateSetDictionary(&z, window, uInt(windowSize)) == Z_OK;
    p.packed.Allocate(deflateBound(&z, uLong(p.filtered.size)) + 16);
    z.next_in = p.filtered.data();
    z.avail_in = uInt(p.filtered.size);
    z.next_out = p.packed.data();
    z.avail_out = uInt(p.packed.size);
    const int r = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
    ok = ok && (last ? r == Z_STREAM_END : r == Z_OK) && z.avail_in == 0;
    p.packed.size -= z.avail_out;
    deflateEnd(&z);
    p.adler = Adler32(1, p.filtered.data(), p.filtered.size);
    p.ok = ok;
}

bool EncodePng(const RowSource& rows, const ByteSink& out) {
    static const uint8_t types[] = {0, 0, 4, 2, 6};
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    PutBE32(ihdr, uint32_t(rows.width));
    PutBE32(ihdr + 4, uint32_t(rows.height));
    ihdr[8] = 8, ihdr[9] = types[rows.channels], ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!out(signature, sizeof signature) || !PutChunk(out, "IHDR", ihdr, sizeof ihdr)) return false;

    const size_t rowBytes = rows.RowBytes() + 1;
    const int32_t rowsPerPiece = int32_t(std::max<size_t>(1, kPieceBytes / rowBytes));
    const int32_t pieces = std::max<int32_t>(1, (rows.height + rowsPerPiece - 1) / rowsPerPiece);
    const int batch = 4 * ThreadCount();
    // The stream so far, written out as IDAT chunks of kChunk bytes.
    constexpr size_t kChunk = size_t(1) << 18;
    std::vector<uint8_t> pending = {0x78, 0x01};  // deflate, 32 KB window, fastest
    auto emit = [&](bool all) {
        size_t at = 0;
        while (pending.size() - at >= kChunk || (all && at < pending.size())) {
            const size_t size = std::min(kChunk, pending.size() - at);
            if (!PutChunk(out, "IDAT", pending.data() + at, size)) return false;
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(at));
        return true;
    };
    std::vector<uint8_t> window;  // the last 32 KB of the filtered bytes before the batch
    uLong adler = 1;
    for (int32_t b0 = 0; b0 < pieces; b0 += batch) {
        const int32_t count = std::min<int32_t>(batch, pieces - b0);
        std::vector<Piece> ps(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            ps[size_t(k)].first = (b0 + k) * rowsPerPiece;
            ps[size_t(k)].end = std::min(rows.height, (b0 + k + 1) * rowsPerPiece);
        }
        ParallelFor(count, [&](int k) { FilterPiece(rows, ps[size_t(k)]); });
        ParallelFor(count, [&](int k) {
            // The window is the piece before, or the batch before for the first.
            const uint8_t* before = k > 0 ? ps[size_t(k) - 1].filtered.data() : window.data();
            const size_t size = k > 0 ? ps[size_t(k) - 1].filtered.size : window.size();
            const size_t w = std::min(kWindow, size);
            DeflatePiece(ps[size_t(k)], before + size - w, w, b0 + k == pieces - 1);
        });
        for (Piece& p : ps) {
            if (!p.ok) return false;
            adler = adler32_combine(adler, p.adler, z_off_t(p.filtered.size));
            pending.insert(pending.end(), p.packed.data(), p.packed.data() + p.packed.size);
        }
        const uint8_t* tail = ps.back().filtered.data();
        const size_t tailSize = ps.back().filtered.size;
        if (tailSize >= kWindow) {
            window.assign(tail + tailSize - kWindow, tail + tailSize);
        } else {
            window.insert(window.end(), tail, tail + tailSize);
            if (window.size() > kWindow) window.erase(window.begin(), window.end() - ptrdiff_t(kWindow));
        }
        if (!emit(false)) return false;
    }
    uint8_t trailer[4];
    PutBE32(trailer, uint32_t(adler));
    pending.insert(pending.end(), trailer, trailer + 4);
    return emit(true) && PutChunk(out, "IEND", nullptr, 0);
}

bool WritePng(const std::string& path, const RowSource& rows, std::string* error) {
    std::string tmp = TemporaryNameFor(path);
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return *error = path + ": cannot create the file: " + strerror(errno), false;
    bool ok = false, memory = true;
    try {
        ok = EncodePng(rows, [f](const uint8_t* data, size_t size) { return fwrite(data, 1, size, f) == size; });
    } catch (const std::bad_alloc&) {
        memory = false;
    }
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        remove(tmp.c_str());
        return *error = path + (memory ? ": cannot write the PNG image" : ": not enough memory to write the PNG image"), false;
    }
    return MoveOverTarget(tmp, path, error);
}

bool WriteBmp(const std::string& path, const RowSource& rows, std::string* error) {
    int32_t w = rows.width, h = rows.height;
    uint32_t rowBytes = uint32_t(w) * 4, size = 54 + rowBytes * uint32_t(h);
    std::vector<uint8_t> b(size, 0);
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le(2, size, 4), le(10, 54, 4), le(14, 40, 4), le(18, uint32_t(w), 4), le(22, uint32_t(-h), 4);
    le(26, 1, 2), le(28, 32, 2), le(34, rowBytes * uint32_t(h), 4);
    std::vector<uint8_t> row(rows.RowBytes());
    const size_t step = size_t(rows.channels);
    const bool rgb = rows.channels >= 3;
    for (int32_t y = 0; y < h; ++y) {
        rows.Fill(y, row.data());
        uint8_t* o = b.data() + 54 + size_t(rowBytes) * size_t(y);
        for (int32_t x = 0; x < w; ++x, o += 4) {
            const uint8_t* p = &row[size_t(x) * step];
            o[0] = rgb ? p[2] : p[0], o[1] = rgb ? p[1] : p[0], o[2] = p[0], o[3] = 255;  // opaque, always
        }
    }
    return WriteFileAtomically(path, b.data(), b.size(), error);
}

#if !defined(_WIN32)
// PNG read without libpng: the chunks' data gathered into one zlib stream, inflated (see
// below for how) and unfiltered here, several times faster than libpng and zlib a row at a
// time. It takes only files that are plainly well formed and need no conversion but dropping
// the low byte of 16-bit samples: 8 or 16 bits, grey, grey + alpha, RGB or RGB + alpha, not
// interlaced, no palette or transparency chunk, every chunk's CRC right, one run of IDAT
// chunks holding exactly one zlib stream (Adler-32 right) that inflates to exactly the rows
// the header implies with known filters, and IEND. Anything else, well formed or not, is left
// to libpng, so what is refused, with which message, stays libpng's.
enum class WholePng { Read, LeftToLibpng, NoMemory };

uint32_t GetBE32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

bool ChunkTypeIsLetters(const uint8_t* type) {
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = abs(int(b) - int(c)), pb = abs(int(a) - int(c)), pc = abs(int(a) + int(b) - 2 * int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one row's filter: out = the row's bytes, above = the row before, unfiltered (zeros
// for the first).
template <int Bpp>
void Unfilter(uint8_t filter, const uint8_t* __restrict in, const uint8_t* __restrict above, uint8_t* __restrict out,
              size_t n) {
    switch (filter) {
    case 0: memcpy(out, in, n); break;
    case 1:
        for (size_t i = 0; i < Bpp; ++i) out[i] = in[i];
        for (size_t i = Bpp; i < n; ++i) out[i] = uint8_t(in[i] + out[i - Bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + above[i]);
        break;
    case 3:
        for (size_t i = 0; i < Bpp; ++i) out[i] = uint8_t(in[i] + (above[i] >> 1));
        for (size_t i = Bpp; i < n; ++i) out[i] = uint8_t(in[i] + ((out[i - Bpp] + above[i]) >> 1));
        break;
    default:
        for (size_t i = 0; i < Bpp; ++i) out[i] = uint8_t(in[i] + above[i]);
        for (size_t i = Bpp; i < n; ++i) out[i] = uint8_t(in[i] + Paeth(out[i - Bpp], above[i], above[i - Bpp]));
        break;
    }
}
using UnfilterFn = void (*)(uint8_t, const uint8_t*, const uint8_t*, uint8_t*, size_t);

WholePng ReadPngWhole(const std::string& path, RowSink& sink) {
    using L = WholePng;
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    FILE* f = file.get();
    uint8_t signature[8];
    if (!f || fread(signature, 1, 8, f) != 8 || memcmp(signature, "\x89PNG\r\n\x1a\n", 8)) return L::LeftToLibpng;
    uint32_t w = 0, h = 0;
    int depth = 0, channels = 0;
    size_t rawSize = 0, streamLimit = 0;
    bool header = false, idats = false, idatsDone = false;
    std::vector<uint8_t> stream, body;
    for (;;) {
        uint8_t head[8], tail[4];
        if (fread(head, 1, 8, f) != 8) return L::LeftToLibpng;
        const uint32_t length = GetBE32(head);
        const uint8_t* type = head + 4;
        if (length > 0x7fffffffu || !ChunkTypeIsLetters(type)) return L::LeftToLibpng;
        const bool idat = !memcmp(type, "IDAT", 4);
        if (header == !memcmp(type, "IHDR", 4)) return L::LeftToLibpng;  // IHDR first, once
        if (idats && !idat) idatsDone = true;
        uint32_t crc = Crc32(0, type, 4);
        if (idat) {
            if (idatsDone || length > streamLimit - stream.size()) return L::LeftToLibpng;
            idats = true;
            // A megabyte at a time: the stream grows with what the file holds, not with what a
            // chunk's length claims.
            for (uint32_t left = length; left > 0;) {
                const uint32_t n = std::min<uint32_t>(left, 1 << 20);
                const size_t at = stream.size();
                stream.resize(at + n);
                if (fread(stream.data() + at, 1, n, f) != n) return L::LeftToLibpng;
                crc = Crc32(crc, stream.data() + at, n);
                left -= n;
            }
        } else {
            // Other chunks are small, or skipped a piece at a time.
            for (uint32_t left = length; left > 0;) {
                const uint32_t n = std::min<uint32_t>(left, 1 << 16);
                body.resize(n);
                if (fread(body.data(), 1, n, f) != n) return L::LeftToLibpng;
                crc = Crc32(crc, body.data(), n);
                left -= n;
            }
        }
        if (fread(tail, 1, 4, f) != 4 || GetBE32(tail) != crc) return L::LeftToLibpng;
        if (!memcmp(type, "IHDR", 4)) {
            if (length != 13) return L::LeftToLibpng;
            const uint8_t* b = body.data();
            w = GetBE32(b), h = GetBE32(b + 4), depth = b[8];
            static const int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
            channels = b[9] <= 6 ? kChannels[b[9]] : 0;
            if ((depth != 8 && depth != 16) || channels == 0 || b[10] || b[11] || b[12]) return L::LeftToLibpng;
            // The limits' message is libpng's path's to give.
            if (!SaneSize(w, h)) return L::LeftToLibpng;
            rawSize = size_t(h) * (1 + size_t(w) * size_t(channels) * size_t(depth / 8));
            // Far more than deflate needs for any rows (stored blocks add 5 bytes in 65535); a
            // stream padded beyond it is streamed by libpng instead of held here.
            streamLimit = rawSize + rawSize / 64 + 1024;
            header = true;
        } else if (!memcmp(type, "IEND", 4)) {
            if (length != 0 || !idats) return L::LeftToLibpng;
            break;
        } else if (!idat && (!(type[0] & 0x20) || !memcmp(type, "tRNS", 4))) {
            return L::LeftToLibpng;  // a palette, an unknown critical chunk, or transparency
        }
    }
    file.reset();
    body = {};
    // zlib's header: deflate, a window of at most 32 KB, no preset dictionary.
    if (stream.size() < 6 || (stream[0] & 0x0f) != 8 || (stream[0] >> 4) > 7 || (stream[0] * 256 + stream[1]) % 31 ||
        (stream[1] & 0x20))
        return L::LeftToLibpng;
    const int windowBits = (stream[0] >> 4) + 8;
    const size_t stride = rawSize / h, sampleBytes = size_t(depth / 8), rowBytes = size_t(w) * size_t(channels);
    const uint32_t storedAdler = GetBE32(stream.data() + stream.size() - 4);

    // Filtered rows come from one of two inflaters. libdeflate inflates the whole stream at
    // once, at several times zlib's speed, but into a buffer of all the rows, whose fresh pages
    // cost more than inflating a stream that is mostly long runs (a flat document: more than
    // kRunsRatio times smaller than its rows). Such a stream goes through zlib a few rows at a
    // time instead, as raw deflate with the header's window (as zlib inflates it for libpng:
    // a distance beyond a smaller window is an error there, which libdeflate would not see),
    // its Adler-32 checked here.
    constexpr size_t kRunsRatio = 100;
    std::unique_ptr<uint8_t[]> whole;
    z_stream z{};
    bool zlibOpen = false;
    std::vector<uint8_t> chunk;
    size_t chunkRows = 0, chunkAt = 0;
    uint32_t adler = 1;
    struct ZEnd {
        z_stream* z;
        bool* open;
        ~ZEnd() {
            if (*open) inflateEnd(z);
        }
    } zEnd{&z, &zlibOpen};
    if (windowBits == 15 && rawSize / kRunsRatio < stream.size()) {
        whole.reset(new (std::nothrow) uint8_t[rawSize]);
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!whole || !inflater) return L::LeftToLibpng;
        size_t used = 0;
        // Exactly rawSize bytes out (fewer or more fail), from exactly the whole stream; the
        // Adler-32 is libdeflate's to check.
        if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), whole.get(), rawSize, &used,
                                          nullptr) != LIBDEFLATE_SUCCESS ||
            used != stream.size())
            return L::LeftToLibpng;
        stream = {};
        for (uint32_t y = 0; y < h; ++y)
            if (whole[stride * y] > 4) return L::LeftToLibpng;
    } else {
        if (inflateInit2(&z, -windowBits) != Z_OK) return L::LeftToLibpng;
        zlibOpen = true;
        z.next_in = stream.data() + 2;
        z.avail_in = uInt(stream.size() - 6);
        chunkRows = std::max<size_t>(1, (size_t(1) << 18) / stride);
        chunk.resize(chunkRows * stride);
        chunkAt = chunkRows;
    }
    // Row y's filter byte and bytes; nullptr when the stream does not hold it.
    auto nextRow = [&](uint32_t y) -> const uint8_t* {
        if (whole) return whole.get() + stride * y;
        if (chunkAt == chunkRows) {
            const size_t rows = std::min<size_t>(chunkRows, h - y);
            z.next_out = chunk.data();
            z.avail_out = uInt(rows * stride);
            while (z.avail_out > 0) {
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && !(r == Z_STREAM_END && z.avail_out == 0)) return nullptr;
            }
            adler = Adler32(adler, chunk.data(), rows * stride);
            chunkAt = 0;
        }
        const uint8_t* row = chunk.data() + stride * chunkAt++;
        return row[0] <= 4 ? row : nullptr;
    };
    // After the last row: the stream ends there, exactly, with the Adler-32 of the rows.
    auto streamEnds = [&]() {
        if (whole) return true;
        uint8_t spare;
        z.next_out = &spare;
        z.avail_out = 1;
        return inflate(&z, Z_NO_FLUSH) == Z_STREAM_END && z.avail_out == 1 && z.avail_in == 0 && adler == storedAdler;
    };
    static const UnfilterFn kUnfilter[9] = {nullptr, Unfilter<1>, Unfilter<2>, Unfilter<3>, Unfilter<4>,
                                            nullptr, Unfilter<6>, nullptr,     Unfilter<8>};
    const UnfilterFn unfilter = kUnfilter[size_t(channels) * sampleBytes];

    sink.sourceBits = depth;
    if (!sink.Begin(int32_t(w), int32_t(h), channels)) return L::NoMemory;
    std::vector<uint8_t> above(stride - 1, 0), current(stride - 1), narrow(sampleBytes == 2 ? rowBytes : 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = nextRow(y);
        if (!row) return L::LeftToLibpng;
        unfilter(row[0], row + 1, above.data(), current.data(), stride - 1);
        const uint8_t* out = current.data();
        if (sampleBytes == 2) {
            // The high byte of each sample, as libpng's strip_16 keeps.
            for (size_t i = 0; i < rowBytes; ++i) narrow[i] = out[2 * i];
            out = narrow.data();
        }
        sink.Take(int32_t(y), out, rowBytes);
        current.swap(above);
    }
    if (!streamEnds()) return L::LeftToLibpng;
    return L::Read;
}

// Lives outside the jump: libpng's errors longjmp back to the reader's setjmp, so nothing
// with a destructor may be created between the two.
struct PngReadState {
    std::string error;
    bool badSize = false;
    std::vector<uint8_t> whole;  // an interlaced image, decoded whole before its rows go out
    std::vector<png_bytep> rows;
    bool noMemory = false;
};
void PngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (s && s->error.empty()) s->error = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(const std::string& path, RowSink& sink, std::string* error) {
    WholePng whole = WholePng::LeftToLibpng;
    try {
        whole = ReadPngWhole(path, sink);
    } catch (const std::bad_alloc&) {
    }
    switch (whole) {
    case WholePng::Read: return true;
    case WholePng::NoMemory: return *error = OutOfMemory(path), false;
    case WholePng::LeftToLibpng: break;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = path + ": cannot open: " + strerror(errno), false;
    PngReadState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(f);
        return *error = path + ": out of memory", false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        if (state.noMemory) return *error = OutOfMemory(path), false;
        if (state.badSize) return *error = state.error, false;
        return *error = path + ": not a readable PNG file (" + state.error + ")", false;
    }
    png_init_io(png, f);
    // Our own limits are checked below, with a message that names them; libpng's only stop
    // what no image could be.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    if (!SaneSize(png_get_image_width(png, info), png_get_image_height(png, info))) {
        state.badSize = true;
        state.error = SizeError(path, png_get_image_width(png, info), png_get_image_height(png, info));
        png_error(png, "image size");
    }
    sink.sourceBits = png_get_bit_depth(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int channels = png_get_channels(png, info);
    if (channels < 1 || channels > 4) png_error(png, "unsupported layout");
    if (!sink.Begin(int32_t(w), int32_t(h), channels)) {
        state.noMemory = true;
        png_error(png, "out of memory");
    }
    const size_t row = size_t(w) * size_t(channels);
    if (passes == 1) {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, sink.RowAt(int32_t(y)), nullptr);
            sink.Done(int32_t(y));
        }
    } else {
        // Every pass adds pixels to every row: the whole image has to be there until the last.
        try {
            state.whole.resize(row * h);
            state.rows.resize(h);
        } catch (const std::exception&) {
            state.noMemory = true;
        }
        if (state.noMemory) png_error(png, "out of memory");
        for (png_uint_32 y = 0; y < h; ++y) state.rows[y] = state.whole.data() + row * y;
        png_read_image(png, state.rows.data());
        for (png_uint_32 y = 0; y < h; ++y) {
            memcpy(sink.RowAt(int32_t(y)), state.rows[y], row);
            sink.Done(int32_t(y));
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}
#endif

bool ReadImageFile(const std::string& path, RowSink& sink, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = path + ": cannot open: " + strerror(errno), false;
    uint8_t magic[8] = {0};
    size_t n = fread(magic, 1, sizeof magic, f);
    fclose(f);
    bool png = n == 8 && !memcmp(magic, "\x89PNG\r\n\x1a\n", 8);
    bool tiff = n >= 4 && (!memcmp(magic, "II*\0", 4) || !memcmp(magic, "MM\0*", 4) ||
                           !memcmp(magic, "II+\0", 4) || !memcmp(magic, "MM\0+", 4));
    if (tiff) return ReadTiff(path, sink, error);
#if defined(_WIN32)
    if (png) return *error = path + ": PNG input needs the native build; use a TIFF file", false;
#else
    if (png) return ReadPng(path, sink, error);
#endif
    return *error = path + ": neither a PNG nor a TIFF file", false;
}

bool WriteRows(const std::string& path, const RowSource& rows, std::string* error) {
    std::string ext = Extension(path);
    if (ext == "tif" || ext == "tiff") return WriteTiff(path, rows, error);
    if (ext == "bmp") return WriteBmp(path, rows, error);
    if (ext == "png") return WritePng(path, rows, error);
    return *error = path + ": unknown output type (use .png, .tif or .bmp)", false;
}
}  // namespace

std::vector<uint8_t> EncodePngWithZlib(const Image& image) {
    std::vector<uint8_t> out;
    EncodePng(ImageRows(image), [&out](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
    return out;
}

std::string TemporaryNameFor(const std::string& target) {
#if defined(_WIN32)
    unsigned long pid = GetCurrentProcessId();
#else
    unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    return target + ".tmp" + std::to_string(pid);
}

bool MoveOverTarget(const std::string& temporary, const std::string& target, std::string* error) {
#if defined(_WIN32)
    bool ok = MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    // A replaced file keeps its permissions.
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) chmod(temporary.c_str(), st.st_mode & 07777);
    bool ok = rename(temporary.c_str(), target.c_str()) == 0;
#endif
    if (!ok) {
        remove(temporary.c_str());
        return *error = target + ": cannot replace the file", false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = path + ": cannot open: " + strerror(errno), false;
    bytes->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (bytes->size() + n > (size_t(1) << 30)) {
            fclose(f);
            return *error = path + ": file is larger than 1 GiB", false;
        }
        bytes->insert(bytes->end(), buf, buf + n);
    }
    bool bad = ferror(f);
    fclose(f);
    if (bad) return *error = path + ": read error", false;
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error) {
    std::string tmp = TemporaryNameFor(path);
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return *error = path + ": cannot create the file: " + strerror(errno), false;
    // An empty file has nothing to write (and may come with no data pointer at all).
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        remove(tmp.c_str());
        return *error = path + ": cannot write the file", false;
    }
    return MoveOverTarget(tmp, path, error);
}

namespace {
// A failed read leaves an empty image behind.
template <class Sink, class Target>
bool ReadInto(const std::string& path, Target* image, std::string* error) {
    try {
        Sink sink(image);
        if (ReadImageFile(path, sink, error)) return image->sourceBits = sink.sourceBits, true;
        *image = Target{};
        return false;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *image = Target{};
    return *error = OutOfMemory(path), false;
}
}  // namespace

void SetImagePixelLimit(int64_t pixels) {
    gPixelLimit = pixels < 1 ? 1 : pixels > kMaxImagePixels ? kMaxImagePixels : pixels;
}

bool ReadImage(const std::string& path, Image* image, std::string* error) {
    return ReadInto<InterleavedSink>(path, image, error);
}

bool ReadPlanarImage(const std::string& path, PlanarImage* image, std::string* error) {
    return ReadInto<PlanarSink>(path, image, error);
}

bool WriteImage(const std::string& path, const Image& image, std::string* error) {
    if (image.channels < 1 || image.channels > 4 || !SaneSize(image.width, image.height) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        return *error = path + ": no image to write", false;
    return WriteRows(path, ImageRows(image), error);
}

bool WritePlanes(const std::string& path, const PlaneView& planes, std::string* error) {
    bool complete = planes.channels >= 1 && planes.channels <= 4;
    for (int c = 0; complete && c < planes.channels; ++c) complete = planes.planes[c] != nullptr;
    if (!complete || !SaneSize(planes.width, planes.height)) return *error = path + ": no image to write", false;
    return WriteRows(path, PlaneRows(planes), error);
}

}  // namespace qbhost
