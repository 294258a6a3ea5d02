// Files for tests: a temporary folder removed with its contents, small TIFF images written
// with libtiff, and a Maps folder beside the test program (the module folder of unit tests).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/qbtest.XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Pixels are interleaved, rows top to bottom; samples 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
// Extra samples are written as associated alpha so that libtiff hands them back unchanged.
inline bool WriteTiff(const std::string& path, uint32_t width, uint32_t height, int samples,
                      const std::vector<uint8_t>& pixels) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    if (samples == 2 || samples == 4) {
        uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    bool ok = true;
    std::vector<uint8_t> row(size_t(width) * samples);
    for (uint32_t y = 0; y < height && ok; ++y) {
        std::copy_n(pixels.begin() + long(y * row.size()), row.size(), row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The Maps folder beside the test program; files put there are removed by the destructor.
class MapsFolderFiles {
public:
    MapsFolderFiles() {
        char folder[1024];
        if (platform::ModuleFolder(folder, sizeof folder)) folder_ = std::string(folder) + "Maps/";
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
    }
    ~MapsFolderFiles() {
        for (const std::string& f : files_) std::remove(f.c_str());
    }
    // The full path of a new file name in the Maps folder, removed at the end.
    std::string Add(const std::string& name) {
        files_.push_back(folder_ + name);
        return files_.back();
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
};
