#include "host/image_io.h"

#include <tiffio.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#include <process.h>
#else
#include <png.h>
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
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
bool SaneSize(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// TIFF: errors are collected so that a bad file gives one line, not libtiff's chatter.
std::string gTiffError;
void TiffError(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, ap);
    if (gTiffError.empty()) gTiffError = std::string(module ? module : "") + (module ? ": " : "") + buf;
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

bool ReadTiff(const std::string& path, Image* image, std::string* error) {
    TiffHandlers quiet;
    TIFF* t = TIFFOpen(path.c_str(), "r");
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
        return *error = path + ": image size " + std::to_string(w) + "x" + std::to_string(h) +
                        " is outside 1.." + std::to_string(kMaxImageSide) + " (at most " +
                        std::to_string(kMaxImagePixels) + " pixels)", false;
    }
    uint16_t bits = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    bool alpha = extra > 0;
    image->width = int32_t(w), image->height = int32_t(h);
    image->channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    image->pixels.resize(size_t(w) * h * size_t(image->channels));
    // 8-bit grey or RGB, with at most one alpha, is taken as stored: libtiff's RGBA reading
    // would multiply unassociated alpha into the colour, and a layer keeps the two apart.
    bool direct = bits == 8 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(t) &&
                  (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB) &&
                  extra <= 1 && spp == image->channels;
    if (direct) {
        bool ok = TIFFScanlineSize(t) == tmsize_t(size_t(w) * size_t(spp));
        size_t row = size_t(w) * size_t(spp);
        for (uint32_t y = 0; ok && y < h; ++y) ok = TIFFReadScanline(t, image->pixels.data() + row * y, y, 0) == 1;
        TIFFClose(t);
        if (!ok) return *error = path + ": cannot decode the TIFF image" + (gTiffError.empty() ? "" : " (" + gTiffError + ")"), false;
        return true;
    }
    std::vector<uint32_t> rgba(size_t(w) * h);
    int ok = TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(t);
    if (!ok) return *error = path + ": cannot decode the TIFF image" + (gTiffError.empty() ? "" : " (" + gTiffError + ")"), false;
    uint8_t* out = image->pixels.data();
    for (uint32_t p : rgba) {
        if (gray) *out++ = uint8_t(TIFFGetR(p));
        else *out++ = uint8_t(TIFFGetR(p)), *out++ = uint8_t(TIFFGetG(p)), *out++ = uint8_t(TIFFGetB(p));
        if (alpha) *out++ = uint8_t(TIFFGetA(p));
    }
    return true;
}

bool WriteTiff(const std::string& path, const Image& image, std::string* error) {
    TiffHandlers quiet;
    std::string tmp = TemporaryNameFor(path);
    TIFF* t = TIFFOpen(tmp.c_str(), "w");
    if (!t) return *error = path + ": cannot create the file", false;
    int c = image.channels;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(c));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    if (c == 2 || c == 4) {
        uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &unassociated);
    }
    bool ok = true;
    size_t row = size_t(image.width) * size_t(c);
    for (int32_t y = 0; ok && y < image.height; ++y)
        ok = TIFFWriteScanline(t, const_cast<uint8_t*>(image.pixels.data() + row * size_t(y)), uint32_t(y), 0) == 1;
    TIFFClose(t);
    if (!ok) {
        remove(tmp.c_str());
        return *error = path + ": cannot write the TIFF image", false;
    }
    return MoveOverTarget(tmp, path, error);
}

void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBE32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

std::vector<uint8_t> EncodeBmp(const Image& image) {
    int32_t w = image.width, h = image.height;
    uint32_t rowBytes = uint32_t(w) * 4, size = 54 + rowBytes * uint32_t(h);
    std::vector<uint8_t> b(54, 0);
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le(2, size, 4), le(10, 54, 4), le(14, 40, 4), le(18, uint32_t(w), 4), le(22, uint32_t(-h), 4);
    le(26, 1, 2), le(28, 32, 2), le(34, rowBytes * uint32_t(h), 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint8_t* p = &image.pixels[i * size_t(image.channels)];
        bool rgb = image.channels >= 3;
        uint8_t r = p[0], g = rgb ? p[1] : p[0], bl = rgb ? p[2] : p[0];
        b.push_back(bl), b.push_back(g), b.push_back(r), b.push_back(255);  // opaque, always
    }
    return b;
}

#if !defined(_WIN32)
// Lives outside the jump: libpng's errors longjmp back to the reader's setjmp, so nothing
// with a destructor may be created between the two.
struct PngReadState {
    std::string error;
    std::vector<png_bytep> rows;
};
void PngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (s && s->error.empty()) s->error = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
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
        return *error = path + ": not a readable PNG file (" + state.error + ")", false;
    }
    png_init_io(png, f);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_packing(png);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int channels = png_get_channels(png, info);
    if (!SaneSize(w, h) || channels < 1 || channels > 4) png_error(png, "unsupported image size or layout");
    image->width = int32_t(w), image->height = int32_t(h), image->channels = channels;
    image->pixels.assign(size_t(w) * h * size_t(channels), 0);
    state.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) state.rows[y] = image->pixels.data() + size_t(y) * w * size_t(channels);
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    std::string tmp = TemporaryNameFor(path);
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return *error = path + ": cannot create the file: " + strerror(errno), false;
    PngReadState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        remove(tmp.c_str());
        return *error = path + ": cannot write the PNG image " + state.error, false;
    }
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, types[image.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t row = size_t(image.width) * size_t(image.channels);
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + row * size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) != 0) {
        remove(tmp.c_str());
        return *error = path + ": cannot write the file", false;
    }
    return MoveOverTarget(tmp, path, error);
}
#endif
}  // namespace

std::vector<uint8_t> EncodePngWithZlib(const Image& image) {
    static const uint8_t types[] = {0, 0, 4, 2, 6};
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBE32(ihdr, uint32_t(image.width));
    PutBE32(ihdr, uint32_t(image.height));
    ihdr.insert(ihdr.end(), {8, types[image.channels], 0, 0, 0});
    Chunk(out, "IHDR", ihdr);
    size_t row = size_t(image.width) * size_t(image.channels);
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), image.pixels.begin() + long(row * size_t(y)), image.pixels.begin() + long(row * size_t(y + 1)));
    }
    uLongf packed = compressBound(uLong(raw.size()));
    std::vector<uint8_t> idat(packed);
    compress2(idat.data(), &packed, raw.data(), uLong(raw.size()), 6);
    idat.resize(packed);
    Chunk(out, "IDAT", idat);
    Chunk(out, "IEND", {});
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
    bool ok = fwrite(data, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        remove(tmp.c_str());
        return *error = path + ": cannot write the file", false;
    }
    return MoveOverTarget(tmp, path, error);
}

bool ReadImageFile(const std::string& path, Image* image, std::string* error);

bool ReadImage(const std::string& path, Image* image, std::string* error) {
    try {
        return ReadImageFile(path, image, error);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *image = Image{};
    return *error = path + ": not enough memory for the image it describes", false;
}

bool ReadImageFile(const std::string& path, Image* image, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = path + ": cannot open: " + strerror(errno), false;
    uint8_t magic[8] = {0};
    size_t n = fread(magic, 1, sizeof magic, f);
    fclose(f);
    bool png = n == 8 && !memcmp(magic, "\x89PNG\r\n\x1a\n", 8);
    bool tiff = n >= 4 && (!memcmp(magic, "II*\0", 4) || !memcmp(magic, "MM\0*", 4) ||
                           !memcmp(magic, "II+\0", 4) || !memcmp(magic, "MM\0+", 4));
    if (tiff) return ReadTiff(path, image, error);
#if defined(_WIN32)
    if (png) return *error = path + ": PNG input needs the native build; use a TIFF file", false;
#else
    if (png) return ReadPng(path, image, error);
#endif
    return *error = path + ": neither a PNG nor a TIFF file", false;
}

bool WriteImage(const std::string& path, const Image& image, std::string* error) {
    if (image.channels < 1 || image.channels > 4 || !SaneSize(image.width, image.height) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        return *error = path + ": no image to write", false;
    std::string ext = Extension(path);
    if (ext == "tif" || ext == "tiff") return WriteTiff(path, image, error);
    if (ext == "bmp") {
        std::vector<uint8_t> b = EncodeBmp(image);
        return WriteFileAtomically(path, b.data(), b.size(), error);
    }
    if (ext == "png") {
#if defined(_WIN32)
        std::vector<uint8_t> b = EncodePngWithZlib(image);
        return WriteFileAtomically(path, b.data(), b.size(), error);
#else
        return WritePng(path, image, error);
#endif
    }
    return *error = path + ": unknown output type (use .png, .tif or .bmp)", false;
}

}  // namespace qbhost
