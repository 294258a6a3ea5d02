// The quillbend command on malformed images and SVG files: each gives one line naming the
// file and a non-zero exit, never a crash, and the module is never started. Native only: the
// test runs the command through a POSIX shell, which Wine's test runs don't have.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/image_io.h"

using namespace qbhost;

namespace {

// The defaults describe a command that could not be started, so such a run fails the exit check in
// ExpectRefused.
struct Outcome {
    bool exited = false;  // false when a signal ended it
    int status = -1;
    std::string output;   // standard output and standard error together
};

// The arguments reach the shell as they are, without quoting, so spaces and special characters in
// them have their usual shell meaning.
Outcome RunCommand(const std::string& arguments) {
    Outcome o;
    std::string command = std::string(QB_CLI_FILE) + " " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return o;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) o.output.append(buffer, n);
    // Read to the end first: closing the pipe while the command still writes could end it with a
    // signal. The result is a wait status, and its exit code means something only if WIFEXITED is
    // true.
    int raw = pclose(p);
    o.exited = WIFEXITED(raw);
    o.status = o.exited ? WEXITSTATUS(raw) : -1;
    return o;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class MalformedInput : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process run in turn, and TearDown clears the folder between
        // them.
        folder_ = std::filesystem::temp_directory_path() / ("qbmalformed." + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        Image image;
        image.width = 8, image.height = 6, image.channels = 3;
        image.pixels.assign(8 * 6 * 3, 0);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7);
        png_ = EncodePngWithZlib(image);
        std::string error;
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its good files.
        ASSERT_TRUE(WriteImage(Path("good.tif"), image, &error)) << error;
        tiff_ = ReadFile(Path("good.tif"));
        Write("good.svg", Bytes("<svg viewBox='0 0 8 6'><path d='M1 1 H7 V5 H1 Z'/></svg>"));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // The stream closes when the function returns, so the bytes are on hand before the command
    // starts. No bytes still leave an empty file behind.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // One line, naming the file, and a plain non-zero exit.
    void ExpectRefused(const std::string& arguments, const std::string& file) {
        Outcome o = RunCommand(arguments);
        EXPECT_TRUE(o.exited) << arguments << "\n" << o.output;
        EXPECT_NE(o.status, 0) << arguments;
        // Standard error is part of the output, so an extra message from an image library would
        // count as a second line.
        EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << arguments << "\n" << o.output;
        // rfind from position 0 can match at the start alone, so the line has to begin with the
        // command's name.
        EXPECT_EQ(o.output.rfind("quillbend: ", 0), 0u) << o.output;
        EXPECT_NE(o.output.find(file), std::string::npos) << o.output;
    }

    std::filesystem::path folder_;
    // The intact encodings that the cases damage; each case works on its own copy.
    std::vector<uint8_t> png_, tiff_;
};

TEST_F(MalformedInput, ImagesAreRefusedWithOneLine) {
    auto truncated = [](std::vector<uint8_t> v, size_t n) { return v.resize(n), v; };
    auto flipped = [](std::vector<uint8_t> v, size_t at) { return v[at] ^= 0x40, v; };
    std::vector<uint8_t> garbage = Bytes("II*");
    garbage.push_back(0);
    for (int i = 0; i < 200; ++i) garbage.push_back(uint8_t(i * 131 + 7));
    std::vector<uint8_t> hugePng(png_.begin(), png_.begin() + 33);  // signature and IHDR
    hugePng[16] = 0, hugePng[17] = 0, hugePng[18] = 0x75, hugePng[19] = 0x30;  // width 30000
    // A valid little-endian TIFF whose directory claims 30000 x 30000 pixels: far more than a
    // host should try to allocate for a file of a few hundred bytes.
    std::vector<uint8_t> hugeTiff = tiff_;
    if (hugeTiff.size() > 8 && hugeTiff[0] == 'I') {
        size_t ifd = hugeTiff[4] | hugeTiff[5] << 8 | hugeTiff[6] << 16 | size_t(hugeTiff[7]) << 24;
        size_t count = ifd + 2 <= hugeTiff.size() ? hugeTiff[ifd] | hugeTiff[ifd + 1] << 8 : 0;
        for (size_t k = 0; k < count && ifd + 2 + 12 * (k + 1) <= hugeTiff.size(); ++k) {
            uint8_t* e = &hugeTiff[ifd + 2 + 12 * k];
            int tag = e[0] | e[1] << 8;
            if (tag == 256 || tag == 257) e[8] = 30000 & 0xFF, e[9] = 30000 >> 8, e[10] = e[11] = 0;
        }
    }
    // 160 bytes of TIFF whose directory had the RGBA reader ask for a 2.25 GB buffer (found by
    // fuzzing): refused without asking for more than the largest image needs.
    auto hex = [](const char* h) {
        std::vector<uint8_t> v;
        for (; h[0] && h[1]; h += 2) v.push_back(uint8_t(std::stoi(std::string(h, 2), nullptr, 16)));
        return v;
    };
    const std::vector<uint8_t> hugeTiles = hex(
        "49492a0018000000001d3a57741d3a5774913a577491ae000a00000103000100000001ed020001010300010000001100"
        "030001000000030004000000000002010300010000000800000003010300010000000100000006010300010000000100"
        "000011010400020000009600000015010300010000000191ae000a000001030001000000000017010300020000000a00"
        "05001c01000800000000000012000400");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"huge.tif", hugeTiff},
        {"huge-tiles.tif", hugeTiles},
        {"empty.png", {}},
        {"text.png", Bytes("not an image at all\n")},
        {"signature-only.png", truncated(png_, 8)},
        {"truncated.png", truncated(png_, png_.size() / 2)},
        {"bad-crc.png", flipped(png_, 20)},          // inside IHDR's data
        {"bad-idat.png", flipped(png_, 45)},         // inside the compressed pixels
        {"no-iend.png", truncated(png_, png_.size() - 12)},
        {"ihdr-only.png", hugePng},
        {"garbage.tif", garbage},
        {"header-only.tif", truncated(tiff_, 8)},
        {"truncated.tif", truncated(tiff_, tiff_.size() / 2)},
        {"bad-directory.tif", flipped(flipped(tiff_, 4), 5)},  // first directory offset
        // A JPEG-in-TIFF whose InkNames tag makes libtiff word its complaint over two lines
        // (found by fuzzing).
        {"multiline-error.tif", ReadFile(QB_FIXTURE_DIR "/multiline-error.tif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        ExpectRefused("apply --image " + Path(c.name) + " --path " + Path("good.svg") + " -o " +
                          Path("out.png") + " --module NoModuleNeeded.so",
                      c.name);
        EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
    }
}

TEST_F(MalformedInput, SvgErrorsAreRefusedWithOneLine) {
    // Each text breaks one rule of the reader. K is not a path command, 1e999 is beyond the range
    // of a double, and the arc's fourth number is a flag that may be 0 or 1 but is 2 here.
    const std::pair<const char*, const char*> cases[] = {
        {"empty.svg", ""},
        {"no-svg.svg", "<path d='M0 0 L1 1'/>"},
        {"no-path.svg", "<svg viewBox='0 0 8 6'></svg>"},
        {"open-quote.svg", "<svg><path d='M1 1 L2 2/></svg>"},
        {"bad-command.svg", "<svg><path d='M1 1 K 3 3'/></svg>"},
        {"bad-number.svg", "<svg><path d='M1 1 L 2 x'/></svg>"},
        {"huge-number.svg", "<svg><path d='M1 1 L 1e999 0'/></svg>"},
        {"bad-arc-flag.svg", "<svg><path d='M1 2 A 5 5 0 2 0 3 3'/></svg>"},
        {"open-comment.svg", "<svg><!-- <path d='M0 0'/>"},
        {"binary.svg", "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Write(name, Bytes(text));
        ExpectRefused("apply --image " + Path("good.tif") + " --path " + Path(name) + " -o " +
                          Path("out.png") + " --module NoModuleNeeded.so",
                      name);
        // This command takes the SVG without an image or a module and has to refuse it in the same
        // form.
        ExpectRefused(std::string("paths ") + Path(name), name);
    }
}

TEST_F(MalformedInput, MissingFilesAreRefusedWithOneLine) {
    // The SVG exists, so the missing image is the one file the line can name.
    ExpectRefused("apply --image " + Path("missing.png") + " --path " + Path("good.svg") + " -o " +
                      Path("out.png") + " --module NoModuleNeeded.so",
                  "missing.png");
    ExpectRefused("paths " + Path("missing.svg"), "missing.svg");
}

}  // namespace

#endif
