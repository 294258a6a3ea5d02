// What whole-run tests share: the module copied into a folder of this process's own, so that
// the remembered settings and the Maps folder beside it belong to the test process alone
// (tests run as parallel processes), and a document path from SVG path data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "host/module_loader.h"
#include "host/path_records.h"
#include "host/svg_path.h"

struct PrivateModule {
    std::filesystem::path folder;
    qbhost::Module module;
    PrivateModule() {
        namespace fs = std::filesystem;
        std::error_code ec;
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = int(getpid());
#endif
        folder = fs::temp_directory_path() / ("qb-start-" + std::to_string(pid));
        fs::create_directories(folder, ec);
        fs::copy_file(QB_MODULE_FILE, folder / fs::path(QB_MODULE_FILE).filename(),
                      fs::copy_options::overwrite_existing, ec);
        std::string error;
        EXPECT_TRUE(module.Load((folder / fs::path(QB_MODULE_FILE).filename()).string(), &error)) << error;
    }
    ~PrivateModule() {
        module.Unload();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path settingsFile() const { return folder / "default.qbd"; }
};

inline PrivateModule& TheModule() {
    static PrivateModule m;
    return m;
}

// The 26-byte path records of SVG path data d on a w x h document.
inline std::vector<uint8_t> PathRecordsOf(const std::string& d, int32_t w, int32_t h) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) +
                            "' height='" + std::to_string(h) + "'><path d='" + d + "'/></svg>";
    qbhost::SvgPathSet set;
    qbhost::SvgError error;
    EXPECT_TRUE(qbhost::ReadSvgPaths(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), &set, &error))
        << error.message;
    return set.paths.empty() ? std::vector<uint8_t>{} : qbhost::PathRecords(set.paths[0], set, w, h);
}
