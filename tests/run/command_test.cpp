// Whole quillbend commands, run in-process on a private copy of the module (and, where runs
// must be apart or limited, as processes of their own): presets and the remembered settings,
// limits, memory, bad inputs, info, demo and gallery.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <tiffio.h>
#if !defined(_WIN32)
#include <png.h>
#endif

#include "host/cli.h"
#include "host/image_io.h"
#include "host/module_files.h"
#include "support/command_run.h"

using namespace qbhost;
namespace fs = std::filesystem;

namespace {

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string Example(const std::string& style) { return (fs::path(QB_EXAMPLES_DIR) / "styles" / style).string(); }

int ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return int(getpid());
#endif
}

// The folders of this process's runs with a preset that are there now.
std::set<std::string> RunFolders() {
    std::set<std::string> found;
    const std::string prefix = "quillbend-run-" + std::to_string(ProcessId()) + "-";
    for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.insert(e.path().string());
    return found;
}

// The quillbend program as a process of its own, started from the build folder (the tests'
// working folder) with the given arguments; on POSIX systems optionally with its standard
// error in a file and its address space limited.
struct Process {
#if defined(_WIN32)
    intptr_t handle = -1;
#else
    pid_t pid = -1;
#endif
};
Process Start(std::vector<std::string> args, [[maybe_unused]] const std::string& errors = "",
              [[maybe_unused]] size_t addressSpace = 0) {
    args.insert(args.begin(), fs::path(QB_CLI_FILE).filename().string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Process p;
#if defined(_WIN32)
    p.handle = _spawnv(_P_NOWAIT, argv[0], argv.data());
#else
    const std::string program = "./" + args[0];
    p.pid = fork();
    if (p.pid == 0) {
        if (!errors.empty()) {
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 2);
        }
        if (addressSpace) {
            rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
#endif
    return p;
}
// Its exit status; a process that was killed gives 128 + the signal, like a shell.
int Wait(const Process& p) {
#if defined(_WIN32)
    int status = -1;
    if (p.handle == -1 || _cwait(&status, p.handle, 0) == -1) return -1;
    return status;
#else
    int status = 0;
    if (p.pid < 0 || waitpid(p.pid, &status, 0) != p.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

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
        runFolders = RunFolders();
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
    std::set<std::string> runFolders;  // as the test found them (a process id may come again)
};

TEST_F(Command, PresetReachesTheModuleAndLeavesTheRememberedSettingsAlone) {
    std::vector<std::string> args = ApplyArgs();
    args.back() = File("gold.tif");
    args.insert(args.end(), {"--replay", Example("gold.qbrec"), "--save-preset", File("gold.qbx")});
    ASSERT_EQ(Quillbend(args).rc, 0);
    const std::string own = "the user's own settings";
    Put(dir / "default.qbd", own);
    const auto mode = fs::status(dir / "default.qbd").permissions();
    // The run reaches the module's folders from its own; removing its own leaves them be.
    for (const char* folder : {"Maps", "Presets"}) {
        fs::create_directory(dir / folder);
        Put(dir / folder / "keep", folder);
    }
    args = ApplyArgs();
    args.insert(args.end(), {"--preset", File("gold.qbx"), "--save-preset", File("saved.qbx")});
    Ran r = Quillbend(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(FileBytes(dir / "default.qbd"), std::vector<uint8_t>(own.begin(), own.end()));
    EXPECT_EQ(fs::status(dir / "default.qbd").permissions(), mode);
    EXPECT_EQ(FileBytes(dir / "saved.qbx"), FileBytes(dir / "gold.qbx"));  // what the module remembered from it
    for (const std::string folder : {"Maps", "Presets"}) {
        const std::vector<uint8_t> kept = FileBytes(dir / folder / "keep");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), folder);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / folder), fs::directory_iterator()), 1) << folder;
    }
    // Injected faults count the run's own allocations, not those of the check before it.
    fs::remove(dir / "out.tif");
    args = ApplyArgs();
    args.insert(args.end(), {"--preset", File("gold.qbx"), "--fail-buffer", "1"});
    r = Quillbend(args);
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
    EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
    EXPECT_EQ(RunFolders(), runFolders);  // none left behind
}

// Presets saved during a run with a preset (from the dialog) land in the module's own folder.
TEST_F(Command, WhatARunSavesInItsPresetsFolderIsKept) {
    fs::create_directory(dir / "Presets");
    Put(dir / "Presets" / "old.qbx", "old");
    fs::path own;
    {
        PrivateModuleFolder run;
        std::string error;
        ASSERT_TRUE(run.Make(module, &error)) << error;
        own = fs::path(run.module()).parent_path();
        ASSERT_NE(own, dir);
        EXPECT_EQ(FileBytes(own / "Presets" / "old.qbx"), FileBytes(dir / "Presets" / "old.qbx"));
        Put(own / "Presets" / "new.qbx", "new");
        Put(own / "Presets" / "old.qbx", "changed");
    }
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(FileBytes(dir / "Presets" / "new.qbx"), std::vector<uint8_t>({'n', 'e', 'w'}));
    EXPECT_EQ(FileBytes(dir / "Presets" / "old.qbx"), std::vector<uint8_t>({'c', 'h', 'a', 'n', 'g', 'e', 'd'}));
}

// A preset the module can't read would leave it running with whatever it had: refused, with
// one line, before anything is written.
TEST_F(Command, UnreadablePresetsAreRefusedBeforeTheRun) {
    std::vector<std::string> args = ApplyArgs();
    args.insert(args.end(), {"--replay", Example("gold.qbrec"), "--save-preset", File("gold.qbx")});
    ASSERT_EQ(Quillbend(args).rc, 0);
    fs::remove(dir / "out.tif");
    const std::vector<uint8_t> gold = FileBytes(dir / "gold.qbx");
    std::string renamed(gold.begin(), gold.end());
    renamed[0] = 'X';
    const std::vector<std::pair<const char*, std::string>> presets = {
        {"cut short", std::string(gold.begin(), gold.begin() + 50)},
        {"empty", ""},
        {"another kind of file", "GIF89a and then some more bytes than a settings file has"},
        {"wrong magic", renamed},
    };
    const std::string own = "the user's own settings";
    Put(dir / "default.qbd", own);
    for (const auto& [what, bytes] : presets) {
        Put(dir / "bad.qbx", bytes);
        args = ApplyArgs();
        args.insert(args.end(), {"--preset", File("bad.qbx"), "--save-preset", File("saved.qbx")});
        Ran r = Quillbend(args);
        EXPECT_EQ(r.rc, 1) << what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ":\n" << r.err;
        EXPECT_NE(r.err.find(File("bad.qbx") + ": the module cannot read this preset"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.tif")) << what;
        EXPECT_FALSE(fs::exists(dir / "saved.qbx")) << what;
        EXPECT_EQ(FileBytes(dir / "default.qbd"), std::vector<uint8_t>(own.begin(), own.end())) << what;
    }
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(RunFolders(), runFolders);  // none left behind
}

// Runs at the same time with different presets: each renders its own.
TEST_F(Command, RunsAtTheSameTimeKeepTheirOwnPresets) {
    const char* styles[] = {"gold", "chrome"};
    for (const char* style : styles) {
        std::vector<std::string> args = ApplyArgs();
        args.back() = File(std::string(style) + ".tif");
        args.insert(args.end(), {"--replay", Example(std::string(style) + ".qbrec"), "--save-preset",
                                 File(std::string(style) + ".qbx")});
        ASSERT_EQ(Quillbend(args).rc, 0) << style;
    }
    ASSERT_NE(FileBytes(dir / "gold.tif"), FileBytes(dir / "chrome.tif"));
    const std::vector<uint8_t> remembered = FileBytes(dir / "default.qbd");
    std::vector<Process> runs;
    constexpr int kRuns = 32;
    for (int k = 0; k < kRuns; ++k) {
        std::vector<std::string> args = ApplyArgs();
        args.back() = File("run" + std::to_string(k) + ".tif");
        args.insert(args.end(), {"--preset", File(std::string(styles[k % 2]) + ".qbx")});
        runs.push_back(Start(args));
    }
    for (int k = 0; k < kRuns; ++k) {
        EXPECT_EQ(Wait(runs[size_t(k)]), 0) << k;
        EXPECT_EQ(FileBytes(dir / ("run" + std::to_string(k) + ".tif")), FileBytes(dir / (std::string(styles[k % 2]) + ".tif")))
            << "run " << k << " with " << styles[k % 2];
    }
    EXPECT_EQ(FileBytes(dir / "default.qbd"), remembered);  // the runs' settings were their own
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

// --save-preset copies what the module remembered from this very run, or nothing: where the
// module can't write its settings file, the one lying there is another run's.
TEST_F(Command, SavingAPresetTakesWhatTheModuleRememberedFromThisRun) {
    std::vector<std::string> args = ApplyArgs();
    args.insert(args.end(), {"--save-preset", File("saved.qbx")});
    Ran r = Quillbend(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(FileBytes(dir / "saved.qbx"), FileBytes(dir / "default.qbd"));
    fs::remove(dir / "saved.qbx");
    fs::remove(dir / "out.tif");

    const std::string stale = "settings another run remembered";
#if defined(_WIN32)
    // Windows replaces no file that another program holds open without sharing it.
    const fs::path deep = dir / "held";
    fs::create_directories(deep);
    Put(deep / "default.qbd", stale);
    HANDLE held = CreateFileW((deep / "default.qbd").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    // Whoever runs the tests may write anywhere; a folder name longer than the module can use
    // stops it all the same.
    const fs::path deep = dir / std::string(150, 'd') / std::string(150, 'e');
    fs::create_directories(deep);
    Put(deep / "default.qbd", stale);
#endif
    fs::copy_file(module, deep / fs::path(module).filename());
    args[2] = (deep / fs::path(module).filename()).string();
    r = Quillbend(args);
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--save-preset: the module could not remember this run's settings"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "saved.qbx"));
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
    EXPECT_EQ(FileBytes(deep / "default.qbd"), std::vector<uint8_t>(stale.begin(), stale.end()));
    EXPECT_TRUE(Temporaries().empty());
#if defined(_WIN32)
    CloseHandle(held);
#endif
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A document the host can't hold in the memory it may use (the sanitizer's own reservations
// don't fit under such a limit, so this runs in the plain build).
TEST_F(Command, RunningOutOfMemoryEndsWithOneLineAndWritesNothing) {
    // Four planes of the largest image: more than the gigabyte the process may take.
    const std::vector<std::string> args = {"apply", "--module", module, "--size", "16384x16384", "--transparency",
                                           "editable", "--path", File("square.svg"), "-o", File("out.png")};
    EXPECT_EQ(Wait(Start(args, File("errors.txt"), size_t(1) << 30)), 1);
    const std::vector<uint8_t> bytes = FileBytes(dir / "errors.txt");
    const std::string err(bytes.begin(), bytes.end());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("quillbend: out of memory", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_TRUE(Temporaries().empty());
}
#endif

// Sizes no image may have are refused before any work, naming the limit.
TEST_F(Command, SizesBeyondTheImageLimitsAreRefusedAtOnce) {
    const std::string side = "1.." + std::to_string(kMaxImageSide), pixels = std::to_string(kMaxImagePixels);
    const std::vector<std::pair<std::string, std::string>> sizes = {
        {"16385x16384", "more than the " + pixels},
        {std::to_string(kMaxImageSide + 1) + "x1", side},
        {"1x" + std::to_string(kMaxImageSide + 1), side},
    };
    for (const auto& [size, limit] : sizes) {
        Ran r = Quillbend({"apply", "--module", module, "--size", size, "--path", File("square.svg"), "-o", File("out.png")});
        EXPECT_EQ(r.rc, 2) << size;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(limit), std::string::npos) << size << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png")) << size;
    }
#if !defined(_WIN32)
    Image wide;
    wide.width = kMaxImageSide + 1, wide.height = 1, wide.channels = 1;
    wide.pixels.assign(size_t(wide.width), 7);
    const std::vector<uint8_t> png = EncodePngWithZlib(wide);
    Put(dir / "wide.png", std::string(png.begin(), png.end()));
    std::vector<std::string> args = ApplyArgs();
    args[4] = File("wide.png");
    Ran r = Quillbend(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("image size " + std::to_string(kMaxImageSide + 1) + "x1 is outside " + side + " a side (at most " +
                         pixels + " pixels)"), std::string::npos) << r.err;
#endif
}

// The module's buffers get an editor's share of memory; a run that needs more than it was
// given says so.
TEST_F(Command, TheModuleRunsWithinItsMemoryBudget) {
    // As wide as a document may be, along a path as long as one may be.
    const std::string w = std::to_string(kMaxImageSide);
    Put(dir / "wide.svg", "<svg viewBox='0 0 " + w + " 64'><path d='M 40 16 H 29960 V 48 H 40 Z'/></svg>");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int rc;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a document as wide as they come", {"--size", w + "x64", "--path", File("wide.svg")}, 0, ""},
        {"a budget too small", {"--size", "1000x1000", "--path", File("square.svg"), "--memory", "1"}, 3,
         "quillbend: the module ran out of memory (result -108) within its budget of 1 MB"},
        {"no budget at all", {"--size", "1000x1000", "--path", File("square.svg"), "--memory", "0"}, 2, "--memory: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply", "--module", module, "-o", File("out.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = Quillbend(args);
        EXPECT_EQ(r.rc, c.rc) << c.what << ": " << r.err;
        EXPECT_EQ(fs::exists(dir / "out.png"), c.rc == 0) << c.what;
        if (c.rc) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ": " << r.err;
        }
        fs::remove(dir / "out.png");
    }
}

// Samples deeper than 8 bits are kept as 8: said once, and only then.
TEST_F(Command, DeeperSamplesAreReadAsEightBitsWithOneNote) {
    std::vector<uint16_t> samples(48 * 32 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 97);
    TIFF* t = TIFFOpen(File("deep.tif").c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(48));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(32));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    for (uint32_t y = 0; y < 32; ++y) ASSERT_EQ(TIFFWriteScanline(t, &samples[y * 48 * 3], y, 0), 1);
    TIFFClose(t);
    std::vector<std::pair<std::string, bool>> inputs = {{"deep.tif", true}, {"doc.tif", false}};
#if !defined(_WIN32)
    FILE* f = fopen(File("deep.png").c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 48, 32, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_swap(png);  // the samples are in this machine's order; PNG stores them big-endian
    for (uint32_t y = 0; y < 32; ++y) png_write_row(png, reinterpret_cast<png_bytep>(&samples[y * 48 * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    inputs.push_back({"deep.png", true});
#endif
    for (const auto& [input, deep] : inputs) {
        std::vector<std::string> args = ApplyArgs();
        args[4] = File(input);
        Ran r = Quillbend(args);
        ASSERT_EQ(r.rc, 0) << input << ": " << r.err;
        const std::string note = "quillbend: note: " + File(input) + " has 16-bit samples; they are read as 8 bits";
        EXPECT_EQ(r.err.find(note) != std::string::npos, deep) << input << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), deep ? 1 : 0) << r.err;
    }
}

TEST_F(Command, BadInputsEndWithOneLineAndWriteNothing) {
    Put(dir / "text.tif", "not an image at all");
    Put(dir / "bad.svg", "<svg><path d=\"M 10 10 L\"/></svg>");
    Put(dir / "bad.rec", "quillbend-descriptor 1\nieSZ long twelve\n");
    std::vector<uint8_t> doc = FileBytes(dir / "doc.tif");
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
        EXPECT_EQ(FileBytes(dir / "Maps" / texture), FileBytes(examples / "textures" / texture)) << texture;
    EXPECT_EQ(FileBytes(dir / "default.qbd"), std::vector<uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ',
                                                                 'o', 'w', 'n', ' ', 's', 'e', 't', 't', 'i', 'n', 'g', 's'}));
    EXPECT_TRUE(Temporaries().empty());
    ASSERT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
    size_t pictures = 0;
    for (auto& e : fs::directory_iterator(dir / "demo")) pictures += e.path().extension() == ".png";
    size_t styles = 0;
    for (auto& e : fs::directory_iterator(examples / "styles")) styles += e.path().extension() == ".qbrec";
    EXPECT_EQ(pictures, 3u * 4u + 3u * styles);  // every document along every path, and in every style
    // Presets made by the module from the styles it ran.
    for (const char* style : {"gold", "chrome", "pillow"}) {
        std::vector<uint8_t> preset = FileBytes(dir / "demo" / "presets" / (std::string(style) + ".qbx"));
        ASSERT_GE(preset.size(), 3u) << style;
        EXPECT_EQ(std::string(preset.begin(), preset.begin() + 3), "QBF") << style;
    }
}

TEST_F(Command, GalleryIsASevenBySevenSheet) {
    Ran r = Quillbend({"gallery", "--module", module, "--cell", "64", "-o", File("gallery.tif")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "default.qbd"));  // 49 runs, and the settings are as they were
    ASSERT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
    Image sheet;
    std::string error;
    ASSERT_TRUE(ReadImage(File("gallery.tif"), &sheet, &error)) << error;
    EXPECT_EQ(sheet.width, 4 + 7 * (64 + 4));
    EXPECT_EQ(sheet.height, 4 + 7 * (64 + 18));
}

}  // namespace
