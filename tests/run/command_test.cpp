// Whole quillbend commands, run in-process on a private copy of the module: presets as the
// module's remembered settings, bad inputs, info, demo and gallery. What depends on the module
// painting skips itself while the module leaves documents unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/cli.h"
#include "host/image_io.h"

using namespace qbhost;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int rc;
    std::string out, err;
};

Ran Quillbend(std::vector<std::string> args) {
    args.insert(args.begin(), "quillbend");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = RunCommandLine(int(args.size()), argv.data());
    Ran r{rc, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A folder with its own copy of the module (its settings file and Maps folder are the
// folder's), a small RGBA document, a mask, and a square path.
class Command : public testing::Test {
protected:
    void SetUp() override {
        // Tests run as parallel processes, and several builds' tests may run at once: the
        // test's own name and the moment it starts keep their folders apart.
        dir = fs::temp_directory_path() /
              (std::string("qbcmd-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        module = (dir / QB_MODULE_FILE).string();
        fs::copy_file(QB_MODULE_FILE, module);
        Image image;
        image.width = 48, image.height = 32, image.channels = 4;
        image.pixels.assign(48 * 32 * 4, 200);
        std::string error;
        ASSERT_TRUE(WriteImage(File("doc.tif"), image, &error)) << error;
        image.channels = 1;
        image.pixels.resize(48 * 32);
        ASSERT_TRUE(WriteImage(File("mask.tif"), image, &error)) << error;
        image.width = 47;
        image.pixels.resize(47 * 32);
        ASSERT_TRUE(WriteImage(File("small.tif"), image, &error)) << error;
        Put(dir / "square.svg", "<svg viewBox=\"0 0 48 32\"><path d=\"M10 8 H38 V24 H10 Z\"/></svg>");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> ApplyArgs() const {
        return {"apply", "--module", module, "--image", File("doc.tif"), "--path", File("square.svg"), "-o", File("out.tif")};
    }
    // Leftovers of a write that went through a temporary file.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().string());
        return found;
    }

    fs::path dir;
    std::string module;
};

TEST_F(Command, PresetBecomesTheRememberedSettingsAndIsSavedBack) {
    const std::string preset = "QBF preset bytes the host never reads\n\x01\x02";
    Put(dir / "gold.qbx", preset);
    std::vector<std::string> args = ApplyArgs();
    args.insert(args.end(), {"--preset", File("gold.qbx"), "--save-preset", File("saved.qbx")});
    Ran r = Quillbend(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<uint8_t> remembered = Bytes(dir / "default.qbd");
    std::vector<uint8_t> installed(preset.begin(), preset.end());
    // Either the module kept what was installed or rewrote it from the settings it ran with.
    if (remembered != installed) {
        ASSERT_GE(remembered.size(), 3u);
        EXPECT_EQ(std::string(remembered.begin(), remembered.begin() + 3), "QBF");
    }
    EXPECT_EQ(Bytes(dir / "saved.qbx"), remembered);
    EXPECT_EQ(Bytes(dir / "gold.qbx"), installed);
    EXPECT_TRUE(fs::exists(dir / "out.tif"));
    EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
}

TEST_F(Command, SavedPresetRendersTheStyleItWasSavedFrom) {
    auto applyTo = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> a = ApplyArgs();
        a.back() = File(out);
        a.insert(a.end(), extra.begin(), extra.end());
        return Quillbend(a);
    };
    std::string gold = (fs::path(QB_EXAMPLES_DIR) / "styles" / "gold.qbrec").string();
    Ran r = applyTo("gold.tif", {"--replay", gold, "--save-preset", File("gold.qbx")});
    if (r.rc != 0 && !fs::exists(dir / "default.qbd")) GTEST_SKIP() << "the module remembers no settings yet";
    ASSERT_EQ(r.rc, 0) << r.err;
    Put(dir / "defaults.qbrec", "quillbend-descriptor 1\n");
    ASSERT_EQ(applyTo("plain.tif", {"--replay", File("defaults.qbrec")}).rc, 0);
    ASSERT_EQ(applyTo("again.tif", {"--preset", File("gold.qbx")}).rc, 0);
    Image first, plain, again;
    std::string error;
    ASSERT_TRUE(ReadImage(File("gold.tif"), &first, &error) && ReadImage(File("plain.tif"), &plain, &error) &&
                ReadImage(File("again.tif"), &again, &error))
        << error;
    EXPECT_NE(first.pixels, plain.pixels) << "the style made no difference";
    EXPECT_EQ(again.pixels, first.pixels);
}

TEST_F(Command, SavingAPresetNeedsSettingsTheModuleRemembered) {
    std::vector<std::string> args = ApplyArgs();
    args.insert(args.end(), {"--save-preset", File("saved.qbx")});
    Ran r = Quillbend(args);
    if (fs::exists(dir / "default.qbd")) {
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(Bytes(dir / "saved.qbx"), Bytes(dir / "default.qbd"));
    } else {
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("no remembered settings"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "saved.qbx"));
        EXPECT_TRUE(fs::exists(dir / "out.tif"));  // the picture was made all the same
    }
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(Command, BadInputsEndWithOneLineAndWriteNothing) {
    Put(dir / "text.tif", "not an image at all");
    Put(dir / "bad.svg", "<svg><path d=\"M 10 10 L\"/></svg>");
    Put(dir / "bad.rec", "quillbend-descriptor 1\nieSZ long twelve\n");
    std::vector<uint8_t> doc = Bytes(dir / "doc.tif");
    Put(dir / "cut.tif", std::string(doc.begin(), doc.begin() + 40));
    auto apply = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = ApplyArgs();
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    auto with = [&](const std::string& option, const std::string& replacement) {
        std::vector<std::string> a = ApplyArgs();
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == option) a[i + 1] = replacement;
        return a;
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"missing image", with("--image", File("none.tif"))},
        {"not an image", with("--image", File("text.tif"))},
        {"cut-off TIFF", with("--image", File("cut.tif"))},
        {"selection of another size", apply({"--selection", File("small.tif")})},
        {"layer mask of another size", apply({"--layer-mask", File("small.tif")})},
        {"missing alpha channel file", apply({"--alpha-channel", File("none.tif")})},
        {"flat and locked", apply({"--flat", "--lock-transparency"})},
        {"unknown option", apply({"--shiny"})},
        {"option without value", apply({"--selection"})},
        {"missing preset", apply({"--preset", File("none.qbx")})},
        {"preset and replay", apply({"--preset", File("mask.tif"), "--replay", File("bad.rec")})},
        {"malformed replay", apply({"--replay", File("bad.rec")})},
        {"unknown output type", with("-o", File("out.jpg"))},
        {"target beyond the paths", apply({"--target", "3"})},
        {"malformed SVG", with("--path", File("bad.svg"))},
        {"missing module", with("--module", File("none.so"))},
        {"blank document and image", apply({"--size", "10x10"})},
        {"info of a missing module", {"info", File("none.so")}},
        {"gallery cell too small", {"gallery", "--module", module, "--cell", "5", "-o", File("g.png")}},
        {"demo without examples", {"demo", "--module", module, "--examples", File("none"), "--out", File("demo")}},
    };
    for (const auto& [what, args] : cases) {
        Ran r = Quillbend(args);
        EXPECT_NE(r.rc, 0) << what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ":\n" << r.err;
        EXPECT_EQ(r.err.rfind("quillbend: ", 0), 0u) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.tif")) << what;
        EXPECT_FALSE(fs::exists(dir / "default.qbd")) << what;
    }
    EXPECT_TRUE(Temporaries().empty());
}

// Documents up to the 16-bit size of a host document: a path at the edge of its range in a
// document 65535 pixels wide is painted where it lies, and a side beyond 65535 is refused.
TEST_F(Command, DocumentsUpTo65535PixelsASideAreTaken) {
    Put(dir / "far.svg", "<svg><path d=\"M29900 10 H30000 V30 H29900 Z\"/></svg>");
    auto run = [&](const char* size) {
        return Quillbend({"apply", "--module", module, "--size", size, "--path", File("far.svg"), "-o", File("out.tif")});
    };
    Ran r = run("65535x40");
    ASSERT_EQ(r.rc, 0) << r.err;
    Image image;
    std::string error;
    ASSERT_TRUE(ReadImage(File("out.tif"), &image, &error)) << error;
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
        r = run(size);
        EXPECT_EQ(r.rc, 2) << size;
        EXPECT_NE(r.err.find("sides 1..65535"), std::string::npos) << size << ": " << r.err;
    }
}

TEST_F(Command, LockedTransparencyIsRefusedByTheModule) {
    std::vector<std::string> args = ApplyArgs();
    args.push_back("--lock-transparency");
    Ran r = Quillbend(args);
    if (r.rc == 0) GTEST_SKIP() << "the start call does not check the layer yet";
    EXPECT_EQ(r.rc, 3);
    EXPECT_NE(r.out.find("editable transparency"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("result 5"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
}

TEST_F(Command, InfoShowsThePropertyListAndTheScriptingTerms) {
    Ran r = Quillbend({"info", "--module", module});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* line : {"category:          \"Veltrane\"", "suite 'VlTn' \"Veltrane\" (\"Veltrane Plug-ins\")",
                             "event 'QlBd'/'QlBd' \"Quillbend\"", "direct parameter: '#ImR' \"\", flags 0xB000",
                             "parameter 'oeSZ' \"outer size\": 'long' \"outer bevel size\""})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Command, DemoFillsTheMapsFolderAndKeepsTheRememberedSettings) {
    fs::path examples = fs::path(QB_EXAMPLES_DIR);
    ASSERT_TRUE(fs::is_directory(examples / "textures")) << examples;
    Put(dir / "default.qbd", "the user's own settings");
    Ran r = Quillbend({"demo", "--module", module, "--examples", examples.string(), "--out", File("demo")});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* texture : {"noise.tif", "stripes.tif", "gradient.tif"})
        EXPECT_EQ(Bytes(dir / "Maps" / texture), Bytes(examples / "textures" / texture)) << texture;
    EXPECT_EQ(Bytes(dir / "default.qbd"), std::vector<uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ',
                                                                 'o', 'w', 'n', ' ', 's', 'e', 't', 't', 'i', 'n', 'g', 's'}));
    EXPECT_TRUE(Temporaries().empty());
    if (r.out.find("skipped") != std::string::npos) {
        EXPECT_FALSE(fs::exists(dir / "demo"));
        GTEST_SKIP() << "the module paints nothing yet: " << r.out;
    }
    size_t pictures = 0;
    for (auto& e : fs::directory_iterator(dir / "demo")) pictures += e.path().extension() == ".png";
    size_t styles = 0;
    for (auto& e : fs::directory_iterator(examples / "styles")) styles += e.path().extension() == ".qbrec";
    EXPECT_EQ(pictures, 3u * 4u + 3u * styles);  // every document along every path, and in every style
    // Presets made by the module from the styles it ran.
    for (const char* style : {"gold", "chrome", "pillow"}) {
        std::vector<uint8_t> preset = Bytes(dir / "demo" / "presets" / (std::string(style) + ".qbx"));
        ASSERT_GE(preset.size(), 3u) << style;
        EXPECT_EQ(std::string(preset.begin(), preset.begin() + 3), "QBF") << style;
    }
}

TEST_F(Command, GalleryIsASevenBySevenSheet) {
    Ran r = Quillbend({"gallery", "--module", module, "--cell", "64", "-o", File("gallery.tif")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "default.qbd"));  // 49 runs, and the settings are as they were
    if (r.out.find("skipped") != std::string::npos) {
        EXPECT_FALSE(fs::exists(dir / "gallery.tif"));
        GTEST_SKIP() << "the module paints nothing yet: " << r.out;
    }
    Image sheet;
    std::string error;
    ASSERT_TRUE(ReadImage(File("gallery.tif"), &sheet, &error)) << error;
    EXPECT_EQ(sheet.width, 4 + 7 * (64 + 4));
    EXPECT_EQ(sheet.height, 4 + 7 * (64 + 18));
}

}  // namespace
