// Documents up to the 16-bit size of a host document: a path at the edge of its range in a
// document 65535 pixels wide is painted where it lies, and a side beyond 65535 is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "host/cli.h"
#include "host/image_io.h"

using namespace qbhost;
namespace fs = std::filesystem;

namespace {

int Quillbend(std::vector<std::string> args, std::string* err) {
    args.insert(args.begin(), "quillbend");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = RunCommandLine(int(args.size()), argv.data());
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return rc;
}

TEST(WideDocument, SidesUpTo65535AreTaken) {
    // A private module folder, so that the run's remembered settings stay its own.
    const fs::path dir = fs::temp_directory_path() /
                         ("qbwide-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const std::string module = (dir / QB_MODULE_FILE).string();
    fs::copy_file(QB_MODULE_FILE, module);
    const std::string svg = (dir / "square.svg").string(), out = (dir / "out.png").string();
    std::ofstream(svg) << "<svg><path d=\"M29900 10 H30000 V30 H29900 Z\"/></svg>";
    std::string err;

    ASSERT_EQ(Quillbend({"apply", "--module", module, "--size", "65535x40", "--path", svg, "-o", out}, &err), 0) << err;
    Image image;
    ASSERT_TRUE(ReadImage(out, &image, &err)) << err;
    ASSERT_EQ(image.width, 65535);
    ASSERT_EQ(image.height, 40);
    auto pixel = [&](int x, int y) {
        const size_t at = (size_t(y) * 65535 + size_t(x)) * size_t(image.channels);
        return std::vector<uint8_t>(image.pixels.begin() + long(at), image.pixels.begin() + long(at) + image.channels);
    };
    // The face, the outer bevel beyond the path's last column, and the untouched far side.
    EXPECT_NE(pixel(29950, 20), pixel(65534, 20));
    EXPECT_NE(pixel(30005, 20), pixel(65534, 20));
    EXPECT_EQ(pixel(40000, 20), pixel(65534, 20));

    for (const char* size : {"65536x40", "40x65536"}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Quillbend({"apply", "--module", module, "--size", size, "--path", svg, "-o", out}, &err), 2);
        EXPECT_NE(err.find("sides 1..65535"), std::string::npos) << err;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
