// The style dialog as a person uses it: quillbend commands whose dialog a script operates,
// checked against the pixels and files the same settings give without the dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>

#include "host/cli.h"
#include "host/image_io.h"
#include "host/suites.h"
#include "support/command_run.h"

using namespace qbhost;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSizeKey = "Software\\Veltrane\\Quillbend\\1.0";

Image Pixels(const fs::path& p) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(p.string(), &image, &error)) << error;
    return image;
}

// A recorded descriptor's integer entry ("KEY long N"), or -1 without one.
long RecordedLong(const fs::path& record, const std::string& key) {
    std::ifstream in(record);
    std::string k, kind;
    long v;
    while (in >> k >> kind) {
        if (kind == "long" && in >> v && k == key) return v;
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

// The recorded descriptor with one integer entry changed.
void RewriteRecordedLong(const fs::path& from, const fs::path& to, const std::string& key, const std::function<long(long)>& change) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string k, kind;
        long v;
        if (words >> k >> kind >> v && k == key && kind == "long") {
            line = key + " long " + std::to_string(change(v));
            found = true;
        }
        out << line << "\n";
    }
    EXPECT_TRUE(found) << key << " is not in " << from;
}

bool ReadSize(DWORD* w, DWORD* h) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSizeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 4, type;
    bool ok = RegQueryValueExA(key, "Dialog Width", nullptr, &type, reinterpret_cast<BYTE*>(w), &size) == ERROR_SUCCESS;
    size = 4;
    ok = ok && RegQueryValueExA(key, "Dialog Height", nullptr, &type, reinterpret_cast<BYTE*>(h), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// A folder with its own module (and so its own remembered settings), an opaque 200 x 150
// document that fits the preview at 1:1, and a path with a hole. The remembered dialog size
// is reset, so that the dialog opens at its minimum.
class Dialog : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              (std::string("qbdlg-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        module = File(QB_MODULE_FILE);
        fs::copy_file(QB_MODULE_FILE, module);
        Image image;
        image.width = 200, image.height = 150, image.channels = 3;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                image.pixels.insert(image.pixels.end(), {uint8_t(x), uint8_t(60 + y), uint8_t(180 - x / 2)});
        std::string error;
        ASSERT_TRUE(WriteImage(File("doc.tif"), image, &error)) << error;
        std::ofstream(dir / "shape.svg") << "<svg viewBox=\"0 0 200 150\"><path d=\"M30 20 L170 30 L150 130 L40 120 Z "
                                            "M80 60 L120 60 L110 95 Z\"/></svg>";
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSizeKey);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> Args(const std::string& out) const {
        return {"apply", "--module", module, "--image", File("doc.tif"), "--path", File("shape.svg"), "-o", File(out)};
    }
    // A run whose dialog the script operates; extra arguments follow.
    Ran Run(const std::string& script, const std::string& out, std::vector<std::string> extra = {}) {
        std::ofstream(dir / "script.txt") << script;
        std::vector<std::string> a = Args(out);
        a.insert(a.end(), {"--dialog-script", File("script.txt")});
        a.insert(a.end(), extra.begin(), extra.end());
        return Quillbend(a);
    }
    Ran Plain(const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> a = Args(out);
        a.insert(a.end(), extra.begin(), extra.end());
        return Quillbend(a);
    }

    fs::path dir;
    std::string module;
};

// Each edit and OK writes a layer that differs from the unedited one, and the descriptor the
// run recorded gives the same layer without the dialog: the edit reached the style and the
// render of the dialog's edits equals a whole render of the settings. Where an edit names a
// descriptor entry, the unedited run's descriptor with that entry changed as the edit should
// change it gives that layer too.
TEST_F(Dialog, EditsReachTheLayerAndTheRecordedDescriptor) {
    struct Edit {
        const char* what;
        std::string script;
        const char* key = nullptr;
        std::function<long(long)> change = nullptr;
    };
    // The picked contour in the low byte, the join and the flips kept.
    auto contour = [](long n, long flip) { return [n, flip](long v) { return (v & ~0xFFL) | flip | n; }; };
    const std::string gold = (fs::path(QB_EXAMPLES_DIR) / "presets" / "gold.qbx").string();
    const Edit edits[] = {
        {"opacity on the linked inner bevel", "tab 1\nexpect-combo 33 Linked to Main\nslider 130 40\n"},
        {"inner size", "tab 1\nslider 216 4\nexpect-value 216 4\n"},
        {"outer size after a Fit of nothing", "tab 2\nslider 216 14\n"},
        {"miter join, limit clamped", "tab 2\nclick 211\nexpect-enabled 212 1\nfocus 212\ntype 212 3000\nfocus 1\n"
                                      "expect-text 212 2500\n"},
        {"flip", "tab 1\nclick 214\n"},
        {"depth", "tab 1\nslider 218 400\n"},
        {"render mode", "combo 52 1\n"},
        {"soft edges", "click 53\n"},
        {"ambient", "color 200 40 90\nclick 11\n"},
        {"a typed value confirmed with Enter", "focus 132\ntype 132 80\nkey 132 return\n"},
        {"Load", "file " + gold + "\nclick 3\nexpect-no-message\n"},
        {"light 1 dragged", "mouse 60 down 32 32\nmouse 60 move 50 14\nmouse 60 up 50 14\n"},
        {"light 1 dragged behind the sphere", "mouse 60 down 32 32\nmouse 60 move 84 32\nmouse 60 up 84 32\n"},
        {"light 2 coloured", "color 255 40 0\nmouse 61 down 58 58\nmouse 61 up 58 58\n"},
        {"light 2 switched off with black", "color 0 0 0\nmouse 61 down 58 58\nmouse 61 up 58 58\n", "l2CL",
         [](long) { return 0L; }},
        // Cell 9: column 2, row 1.
        {"inner contour 9 picked, flipped horizontally", "tab 1\nclick 214\nclick 213\nmouse picker move 70 40\n"
         "mouse picker up 70 40\nexpect-picker closed\n", "ieFL", contour(9, 0x400)},
        {"outer contour 48 picked, flipped vertically", "tab 2\nclick 215\nclick 213\nmouse picker move 230 230\n"
         "mouse picker up 230 230\n", "oeFL", contour(48, 0x800)},
    };
    ASSERT_EQ(Plain("plain.tif", {"--record", File("plain.rec")}).rc, 0);
    const Image plain = Pixels(dir / "plain.tif");
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        fs::remove(dir / "default.qbd");
        std::string script = e.script;
        if (e.script.find("key 132 return") == std::string::npos) script += "ok\n";
        Ran r = Run(script, "edited.tif", {"--record", File("edited.rec")});
        ASSERT_EQ(r.rc, 0) << r.err;
        const Image edited = Pixels(dir / "edited.tif");
        EXPECT_NE(edited.pixels, plain.pixels);
        ASSERT_EQ(Plain("replayed.tif", {"--replay", File("edited.rec")}).rc, 0);
        EXPECT_EQ(Pixels(dir / "replayed.tif").pixels, edited.pixels);
        if (e.key) {
            RewriteRecordedLong(dir / "plain.rec", dir / "expected.rec", e.key, e.change);
            ASSERT_EQ(Plain("expected.tif", {"--replay", File("expected.rec")}).rc, 0);
            EXPECT_EQ(Pixels(dir / "expected.tif").pixels, edited.pixels);
        }
    }
}

// A click on the well, even on its corner outside the disk, asks for a TIFF: the chosen one is
// mirrored by a reflective material and recorded with the run; a cancelled choice keeps none.
TEST_F(Dialog, TheReflectionWellChoosesTheImage) {
    const std::string stripes = (fs::path(QB_EXAMPLES_DIR) / "textures" / "stripes.tif").string();
    ASSERT_EQ(Run("slider 136 80\nok\n", "reflective.tif").rc, 0);
    Ran r = Run("slider 136 80\nfile " + stripes + "\nmouse 34 down 1 1\nexpect-no-message\nok\n", "mirrored.tif",
                {"--record", File("mirrored.rec")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(Pixels(dir / "mirrored.tif").pixels, Pixels(dir / "reflective.tif").pixels);
    ASSERT_EQ(Plain("replayed.tif", {"--replay", File("mirrored.rec")}).rc, 0);
    EXPECT_EQ(Pixels(dir / "replayed.tif").pixels, Pixels(dir / "mirrored.tif").pixels);
    fs::remove(dir / "default.qbd");
    ASSERT_EQ(Run("slider 136 80\nfile cancel\nmouse 34 down 31 31\nok\n", "kept.tif").rc, 0);
    EXPECT_EQ(Pixels(dir / "kept.tif").pixels, Pixels(dir / "reflective.tif").pixels);
}

uint32_t Rgb(const Image& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t FaceColour() {
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Without a reflection image the well is a black disk whose edge fades into the face colour;
// a light picked black draws its sphere black.
TEST_F(Dialog, TheWellWithoutAnImageAndABlackLightAreBlack) {
    Ran r = Run("screenshot " + File("well.tif") + " 34\ncolor 0 0 0\nmouse 61 down 58 58\nmouse 61 up 58 58\n"
                "screenshot " + File("light.tif") + " 61\ncancel\n",
                "out.tif");
    ASSERT_EQ(r.rc, 3) << r.err;
    const uint32_t face = FaceColour();
    const Image well = Pixels(dir / "well.tif");
    ASSERT_EQ(well.width, 63);
    ASSERT_EQ(well.height, 63);
    EXPECT_EQ(Rgb(well, 31, 31), 0u);
    EXPECT_EQ(Rgb(well, 0, 0), face);
    EXPECT_EQ(Rgb(well, 62, 62), face);
    int fading = 0;
    for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 63; ++x) {
            const uint32_t c = Rgb(well, x, y);
            ASSERT_EQ(c, Rgb(well, 62 - x, y)) << x << ", " << y << ": the disk is symmetric about its centre pixel";
            ASSERT_EQ(c, Rgb(well, x, 62 - y)) << x << ", " << y;
            // Between black and the face, channel by channel, nothing else.
            for (int shift : {0, 8, 16}) ASSERT_LE((c >> shift) & 0xFF, (face >> shift) & 0xFF) << x << ", " << y;
            fading += c != 0 && c != face;
        }
    // The middle row darkens from the face at the left edge to black within the disk.
    for (int x = 1; x <= 31; ++x) EXPECT_LE(Rgb(well, x, 31) & 0xFF, Rgb(well, x - 1, 31) & 0xFF) << x;
    EXPECT_GT(fading, 100) << "the edge is smoothed all round";

    const Image light = Pixels(dir / "light.tif");
    ASSERT_EQ(light.width, 63);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 63; ++x) ASSERT_EQ(Rgb(light, x, y), Rgb(well, x, y)) << x << ", " << y << ": no light, no sphere";
}

// The picker posts the cell under a release; a release outside it (the last pixel row counts
// as outside), a press outside it, Escape and another window taking the activation choose
// nothing and keep the contour.
TEST_F(Dialog, TheContourPickerChoosesOnRelease) {
    const std::string reopen = "click 213\nexpect-picker open\n";
    Ran r = Run("tab 1\n" + reopen + "mouse picker move 40 10\nmouse picker up 40 10\nexpect-picker closed\n" +
                reopen + "mouse picker move 100 231\nmouse picker up 100 231\nexpect-picker closed\n" +
                reopen + "mouse picker move 100 100\nkey picker escape\nexpect-picker closed\n" +
                reopen + "mouse picker down 300 10\nexpect-picker closed\n" +
                reopen + "mouse picker move 100 100\nmouse picker down 100 100\nexpect-picker open\n"
                "color cancel\nclick 11\nexpect-picker closed\nok\n",
                "out.tif", {"--record", File("out.rec")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(RecordedLong(dir / "out.rec", "ieFL") & 0xFF, 1) << r.err;
}

// Thumbnails are drawn like the contour button: with both flips each one is mirrored both
// ways and its two colours swap. A picker opens with the cell last hovered highlighted (its
// curve black, the others grey) until the mouse moves.
TEST_F(Dialog, PickerThumbnailsFollowTheFlipsAndTheLastHover) {
    auto shots = [&](const std::string& name) {
        return "screenshot " + File(name + ".tif") + " picker\nscreenshot " + File(name + "-button.tif") + " 213\n";
    };
    Ran r = Run("tab 1\nclick 213\nmouse picker move 10 10\n" + shots("plain") + "key picker escape\n"
                "click 214\nclick 215\nclick 213\n" + shots("flipped") +
                "mouse picker move 40 10\nscreenshot " + File("moved.tif") + " picker\nkey picker escape\ncancel\n",
                "out.tif");
    ASSERT_EQ(r.rc, 3) << r.err;
    const Image plain = Pixels(dir / "plain.tif"), flipped = Pixels(dir / "flipped.tif"), moved = Pixels(dir / "moved.tif");
    const Image plainButton = Pixels(dir / "plain-button.tif"), flippedButton = Pixels(dir / "flipped-button.tif");
    ASSERT_EQ(plain.width, 232);
    ASSERT_EQ(flipped.width, 232);
    const uint32_t white = 0xFFFFFF, grey = 0x808080, black = 0;
    for (int i = 0; i < 49; ++i) {
        SCOPED_TRACE(testing::Message() << "cell " << i);
        const int left = 33 * (i % 7), top = 33 * (i / 7);
        const uint32_t curve = i == 0 ? black : grey;
        int curvePixels = 0;
        for (int k = 0; k <= 33; ++k) {
            ASSERT_EQ(Rgb(plain, left + k, top), black) << "the outline";
            ASSERT_EQ(Rgb(plain, left, top + k), black);
        }
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t p = Rgb(plain, left + 1 + x, top + 1 + y);
                ASSERT_TRUE(p == white || p == curve) << x << ", " << y << ": " << std::hex << p;
                curvePixels += p == curve;
                const uint32_t swapped = p == white ? curve : white;
                ASSERT_EQ(Rgb(flipped, left + 1 + (31 - x), top + 1 + (31 - y)), swapped) << x << ", " << y;
                // The contour shown, 0, on the button as its hovered thumbnail.
                if (i == 0) {
                    ASSERT_EQ(Rgb(plainButton, x, y), p) << x << ", " << y;
                    ASSERT_EQ(Rgb(flippedButton, 31 - x, 31 - y), swapped) << x << ", " << y;
                }
                if (i == 0 || i == 1) {
                    const uint32_t f = Rgb(flipped, left + 1 + (31 - x), top + 1 + (31 - y));
                    const uint32_t m = Rgb(moved, left + 1 + (31 - x), top + 1 + (31 - y));
                    ASSERT_EQ(m, f == white ? white : i == 0 ? grey : black) << "the hover moved to cell 1";
                }
            }
        EXPECT_GT(curvePixels, 0);
        EXPECT_LT(curvePixels, 32 * 32);
    }
}

// At 1:1 the preview shows the layer as it will be written: the screenshot of the view,
// inside its border and margins, equals the written layer.
TEST_F(Dialog, PreviewAtOneToOneEqualsTheWrittenLayer) {
    Ran r = Run("tab 2\nslider 216 8\nscreenshot " + File("view.tif") + " 30\nok\n", "out.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    const Image layer = Pixels(dir / "out.tif"), shot = Pixels(dir / "view.tif");
    ASSERT_GT(shot.width, layer.width);
    // Thin border, then the grey margins centring the proxy.
    const int b = 1 + (shot.width - 2 - layer.width) / 2, d = 1 + (shot.height - 2 - layer.height) / 2;
    int different = 0;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            for (int c = 0; c < 3; ++c)
                different += shot.pixels[(size_t(y + d) * shot.width + size_t(x + b)) * 3 + c] !=
                             layer.pixels[(size_t(y) * layer.width + size_t(x)) * size_t(layer.channels) + c];
    EXPECT_EQ(different, 0);
    EXPECT_EQ(shot.pixels[(size_t(d) * shot.width + 1) * 3], 192);  // the margin's grey
}

// Cancel writes neither the layer nor the remembered settings, also after edits; the dialog's
// size is remembered all the same and the next opening takes it.
TEST_F(Dialog, CancelChangesNothingButTheDialogSize) {
    ASSERT_EQ(Plain("out.tif").rc, 0);
    const std::vector<uint8_t> layer = FileBytes(dir / "out.tif"), settings = FileBytes(dir / "default.qbd");
    fs::copy_file(dir / "out.tif", dir / "in.tif");
    std::vector<std::string> a = {"apply", "--module", module, "--image", File("in.tif"), "--path", File("shape.svg"),
                                  "-o", File("out.tif")};
    std::ofstream(dir / "script.txt") << "expect-client 640 480\nsize 500 300\nexpect-client 640 480\n"
                                         "size 900 700\nexpect-window 30 648 572\nslider 130 10\ntab 1\nslider 216 3\ncancel\n";
    a.insert(a.end(), {"--dialog-script", File("script.txt")});
    Ran r = Quillbend(a);
    EXPECT_EQ(r.rc, 3) << r.err;  // the module's -128
    EXPECT_NE(r.err.find("-128"), std::string::npos) << r.err;
    EXPECT_EQ(FileBytes(dir / "out.tif"), layer);
    EXPECT_EQ(FileBytes(dir / "default.qbd"), settings);
    DWORD w = 0, h = 0;
    ASSERT_TRUE(ReadSize(&w, &h));
    EXPECT_EQ(w, 900u);
    EXPECT_EQ(h, 700u);
    r = Run("expect-client 900 700\nexpect-text 403 100%\ncancel\n", "again.tif");
    EXPECT_EQ(r.rc, 3) << r.err;
}

// Escape ends like Cancel: a number being typed is not committed.
TEST_F(Dialog, EscapeCommitsNothing) {
    Ran r = Run("focus 130\ntype 130 20\nkey 130 escape\n", "out.tif");
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
}

// A preset saved in the dialog is what OK then remembers, and a loaded one gives the pixels
// the same preset gives without the dialog. Cancelled and unreadable files change nothing.
TEST_F(Dialog, PresetsLoadAndSave) {
    const std::string gold = (fs::path(QB_EXAMPLES_DIR) / "presets" / "gold.qbx").string();
    std::ofstream(dir / "bad.qbx") << "not a settings file";
    Ran r = Run("slider 130 55\nexpect-value 130 55\n"
                "file cancel\nclick 3\nexpect-value 130 55\nexpect-no-message\n"
                "file " + File("bad.qbx") + "\nclick 3\nexpect-message Could not open Preset file!\nexpect-value 130 55\n"
                "file " + File("mine.qbx") + "\nclick 4\nok\n",
                "out.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(FileBytes(dir / "mine.qbx"), FileBytes(dir / "default.qbd"));

    r = Run("file " + gold + "\nclick 3\nexpect-no-message\nok\n", "loaded.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(Plain("preset.tif", {"--preset", gold}).rc, 0);
    EXPECT_EQ(Pixels(dir / "loaded.tif").pixels, Pixels(dir / "preset.tif").pixels);
}

// The controls' own rules: clamping on focus loss, the zoom steps' ends, the tab strip, the
// link offers, the bevel controls' visibility.
TEST_F(Dialog, ControlsFollowTheirRules) {
    Ran r = Run("expect-text 403 100%\nexpect-font MS Sans Serif\n"
                "focus 130\ntype 130 150\nexpect-text 130 150\nexpect-value 130 100\nfocus 1\nexpect-text 130 100\n"
                "type 130 abc\nexpect-value 130 100\n"
                "zoom in 9\nexpect-text 403 1600%\nexpect-enabled 401 0\nexpect-enabled 402 1\n"
                "zoom out 16\nexpect-text 403 6.25%\nexpect-enabled 402 0\nexpect-enabled 401 1\n"
                "expect-visible 216 0\nexpect-visible 212 0\n"
                // Inner Bevel is linked to Main, Outer Bevel to Inner Bevel: no link would
                // close a cycle.
                "expect-items 33 Custom\n"
                "tab 1\nexpect-visible 216 1\nexpect-items 33 Custom|Linked to Main\nexpect-combo 33 Linked to Main\n"
                "expect-enabled 212 0\ntab 1\nexpect-visible 216 1\n"
                "tab 2\nexpect-visible 216 1\nexpect-items 33 Custom|Linked to Main|Linked to Inner Bevel\n"
                "expect-combo 33 Linked to Inner Bevel\n"
                "tab 0\nexpect-visible 218 0\ncancel\n",
                "out.tif");
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_EQ(r.err.find("dialog script"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("script.txt:"), std::string::npos) << r.err;
}

// A slider drag renders nothing until its release, which renders once (each render re-reads
// the preview's three planes); a zoom step only re-reads.
TEST_F(Dialog, DragsRenderOnceAtTheirEnd) {
    Ran r = Run("expect-proxy-reads 0\n"
                "mouse 132 down 30 8\nmouse 132 move 50 8\nmouse 132 move 70 8\nexpect-proxy-reads 0\n"
                "mouse 132 up 70 8\nexpect-value 132 66\nexpect-proxy-reads 3\n"
                "zoom in\nexpect-proxy-reads 3\nmouse 132 down 70 8\nmouse 132 up 70 8\nexpect-proxy-reads 0\nok\n",
                "out.tif");
    EXPECT_EQ(r.rc, 0) << r.err;
}

// Without the host's colour services the swatches pick nothing and open nothing.
TEST_F(Dialog, WithoutColourServicesTheSwatchesDoNothing) {
    ASSERT_EQ(Plain("plain.tif").rc, 0);
    Ran r = Run("click 10\nclick 11\nexpect-no-message\nok\n", "out.tif", {"--no-color-services"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Pixels(dir / "out.tif").pixels, Pixels(dir / "plain.tif").pixels);
}

// Every allocation of a dialog run fails in turn, from the opening through an edit to OK:
// the run ends with -108 and writes nothing; where the failure met the proxy or a render
// during the dialog, the dialog stayed usable and OK still ended with that result.
TEST_F(Dialog, EachFailedAllocationOfADialogRunEndsOutOfMemory) {
    std::ofstream(dir / "script.txt") << "slider 130 40\ntab 1\nslider 216 5\nok\n";
    int duringDialog = 0;
    for (long k = 1; k < 5000; ++k) {
        std::vector<std::string> a = Args("out.tif");
        a.insert(a.end(), {"--dialog-script", File("script.txt"), "--fail-buffer", std::to_string(k)});
        ResetSuites();
        Ran r = Quillbend(a);
        if (r.rc == 0) break;
        ASSERT_FALSE(fs::exists(dir / "out.tif")) << "allocation " << k;
        if (r.err.find("never opened") != std::string::npos) continue;  // before the dialog: the start flow's
        ++duringDialog;
        ASSERT_NE(r.err.find("result -108"), std::string::npos) << "allocation " << k << ": " << r.err;
    }
    EXPECT_GT(duringDialog, 5);
}

// Without a font the editor ships the dialog takes template 107; with either of them (here
// made to exist by a substitute) its template. Font substitutes are read when a program
// starts, so each run is a program of its own.
TEST_F(Dialog, TemplateFollowsTheFonts) {
    const char* substitutes = "Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
    struct Case {
        const char* family;
        const char* expected;
    };
    for (const Case& c : {Case{"Photoshop Small", "Photoshop Small"}, Case{"AdobeSm", "AdobeSm"}}) {
        SCOPED_TRACE(c.family);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, substitutes, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char value[] = "MS Sans Serif";
        RegSetValueExA(key, c.family, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
        std::ofstream(dir / "script.txt") << "expect-font " << c.expected << "\ncancel\n";
        std::string command = std::string(QB_CLI_FILE) + " apply --module \"" + module + "\" --image \"" + File("doc.tif") +
                              "\" --path \"" + File("shape.svg") + "\" -o \"" + File("t.tif") + "\" --dialog-script \"" +
                              File("script.txt") + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        RegDeleteValueA(key, c.family);
        RegCloseKey(key);
        EXPECT_EQ(code, 3u);  // cancelled; a failed expectation would be 4
    }
}

}  // namespace

namespace {

// A 64 x 64 texture in the test's folder, without alpha unless asked for (then a ramp that
// neither Opaque nor the intensity equals).
void WriteTexture(const fs::path& file, bool alpha = false) {
    Image t;
    t.width = 64, t.height = 64, t.channels = alpha ? 4 : 3;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            t.pixels.insert(t.pixels.end(), {uint8_t((x * 8) ^ (y * 4)), uint8_t(y * 4), uint8_t(255 - x * 4)});
            if (alpha) t.pixels.push_back(uint8_t(x * 3 + y));
        }
    std::string error;
    ASSERT_TRUE(WriteImage(file.string(), t, &error)) << error;
}

// The view's pixels at (x, y) of a screenshot of it.
const uint8_t* At(const Image& shot, int x, int y) { return &shot.pixels[(size_t(y) * shot.width + size_t(x)) * 3]; }

}  // namespace

// The panel as the maps list changes: a Shininess map from a file without alpha, dismissed
// menus and file dialogs, a Background map, the offers of the mapping combo, deleting.
TEST_F(Dialog, MapsPanelFollowsTheCurrentMap) {
    WriteTexture(dir / "tex.tif");
    const std::string tex = File("tex.tif");
    Ran r = Run("expect-visible 300 0\nexpect-enabled 8 0\n"
                "menu 3\nfile " + tex + "\nclick 7\n"
                "expect-items 150 Shininess Map - tex\nexpect-combo 150 Shininess Map - tex\nexpect-enabled 8 1\n"
                "expect-visible 300 1\nexpect-visible 316 1\nexpect-enabled 313 0\nexpect-enabled 316 0\n"
                "expect-checked 315 1\nexpect-items 305 Custom|Fit|Tile\nexpect-combo 305 Custom\nexpect-text 304 tex\n"
                "expect-value 306 100\n"
                "menu cancel\nclick 7\nmenu 1\nfile cancel\nclick 7\nexpect-items 150 Shininess Map - tex\n"
                "menu 0\nclick 7\nexpect-items 150 Shininess Map - tex|Background\nexpect-combo 150 Background\n"
                "expect-enabled 304 0\nexpect-enabled 305 0\nexpect-combo 305 Custom\n"
                "screenshot " + File("background.png") + "\n"
                "menu 6\nfile " + tex + "\nclick 7\n"
                // The Bump map may share the Shininess map's placement, never the Background's.
                "expect-items 305 Custom|Fit|Tile|Shininess Map - tex\ncombo 305 3\n"
                "list 150 0\nexpect-items 305 Custom|Fit|Tile\n"
                "click 8\nexpect-items 150 Background|Bump Map - tex\nexpect-combo 150 Background\n"
                "list 150 1\nexpect-combo 305 Custom\nclick 8\nexpect-combo 150 Background\n"
                "click 8\nexpect-items 150 \nexpect-visible 300 0\nexpect-enabled 8 0\nexpect-no-message\nok\n",
                "out.tif");
    EXPECT_EQ(r.rc, 0) << r.err;
}

// Map edits reach the layer, and the recorded descriptor (whose maps blob holds them) gives
// the same layer without the dialog and, unedited, with it.
TEST_F(Dialog, MapEditsReachTheLayerAndTheRecordedDescriptor) {
    WriteTexture(dir / "tex.tif");
    WriteTexture(dir / "alpha.tif", true);
    const std::string add = "file " + File("tex.tif") + "\nclick 7\n";
    const std::string addAlpha = "file " + File("alpha.tif") + "\nclick 7\n";
    // At 900 x 700 the view's client area is 646 x 570 and the 200 x 150 document sits at
    // (223, 210): its centre is at (323, 285), inside any Fit frame.
    const std::string big = "size 900 700\n";
    struct Edit {
        const char* what;
        std::string script;
    };
    const Edit edits[] = {
        {"a tiled Bump map", "menu 6\n" + add + "combo 305 2\n"},
        {"amount 50 %", "menu 6\n" + add + "slider 306 50\nexpect-value 306 50\n"},
        {"inverted", "menu 1\n" + add + "click 303\n"},
        {"RGB Intensity", "menu 1\n" + add + "click 314\nexpect-checked 314 1\n"},
        {"Main off", "menu 1\n" + add + "click 300\n"},
        // The new size, the new map and its Fit each read the three planes once; the drag
        // renders only at its release.
        {"a Fit map moved becomes Custom",
         big + "menu 1\n" + add + "combo 305 1\nexpect-proxy-reads 9\nmouse 30 move 323 285\nmouse 30 down 323 285\n"
               "mouse 30 move 330 290\nmouse 30 move 340 300\nexpect-proxy-reads 0\nmouse 30 up 340 300\n"
               "expect-proxy-reads 3\nexpect-combo 305 Custom\n"},
        {"a rotation with Shift", big + "menu 1\n" + add + "combo 305 1\nmouse 30 down 600 285\n"
                                        "mouse 30 move 600 400 shift\nmouse 30 up 600 400 shift\n"},
        {"a move at zoom 4", big + "menu 1\n" + add + "combo 305 1\nzoom in 3\nexpect-text 403 400%\n"
                                   "mouse 30 down 323 285\nmouse 30 move 343 285\nmouse 30 up 343 285\n"
                                   "screenshot " + File("zoomed.png") + "\n"},
        {"a shared placement dragged through the sharer",
         big + "menu 1\n" + add + "combo 305 1\nmenu 2\n" + add + "combo 305 3\nexpect-combo 305 Color Map - tex\n"
               "mouse 30 down 323 285\nmouse 30 move 300 260\nmouse 30 up 300 260\nexpect-combo 305 Color Map - tex\n"
               "list 150 0\nexpect-combo 305 Custom\n"},
        // The new Custom map's frame spans client (233, 210) to (297, 274) at this size.
        {"a corner dragged with Shift", big + "menu 1\n" + add + "mouse 30 move 297 274\nexpect-cursor 30 4\n"
                                        "mouse 30 down 297 274\nmouse 30 move 340 290 shift\nmouse 30 up 340 290 shift\n"},
        {"Opaque in place of the image's alpha", "menu 1\n" + addAlpha + "expect-checked 313 1\nclick 315\n"},
        {"Image Alpha chosen again", "menu 1\n" + addAlpha + "click 315\nclick 313\nexpect-checked 313 1\n"},
        {"another image", "menu 1\n" + add + "file " + File("alpha.tif") + "\nclick 304\nexpect-text 304 alpha\n"
                          "expect-items 150 Color Map - alpha\nexpect-enabled 313 1\n"},
        {"Main toggled on a Fit map on the Outer Bevel", "tab 2\nslider 216 14\nmenu 1\n" + add + "combo 305 1\nclick 300\n"},
        {"the owner deleted under two sharers",
         "menu 1\n" + add + "combo 305 2\nmenu 2\n" + add + "combo 305 3\nmenu 4\n" + add + "combo 305 3\n"
         "list 150 0\nclick 8\nexpect-items 150 Opacity Map - tex|Shin. Strength Map - tex\nexpect-combo 150 Opacity Map - tex\n"
         "expect-combo 305 Custom\nlist 150 1\nexpect-combo 305 Opacity Map - tex\n"},
    };
    ASSERT_EQ(Plain("plain.tif").rc, 0);
    const Image plain = Pixels(dir / "plain.tif");
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        fs::remove(dir / "default.qbd");
        Ran r = Run(e.script + "expect-no-message\nok\n", "edited.tif", {"--record", File("edited.rec")});
        ASSERT_EQ(r.rc, 0) << r.err;
        const Image edited = Pixels(dir / "edited.tif");
        EXPECT_NE(edited.pixels, plain.pixels);
        ASSERT_EQ(Plain("replayed.tif", {"--replay", File("edited.rec")}).rc, 0);
        EXPECT_EQ(Pixels(dir / "replayed.tif").pixels, edited.pixels);
        r = Run("expect-visible 300 1\nok\n", "again.tif", {"--replay", File("edited.rec")});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(Pixels(dir / "again.tif").pixels, edited.pixels);
    }
}

// Files that can't be read change nothing: Add keeps no entry, the image button keeps the
// map's image, mapping and sharers, and both say so. The output already chosen renders nothing.
TEST_F(Dialog, UnreadableMapImagesChangeNothing) {
    WriteTexture(dir / "tex.tif");
    std::ofstream(dir / "bad.tif") << "not a TIFF";
    const std::string add = "file " + File("tex.tif") + "\nclick 7\n";
    const std::string bad = "Could not read " + File("bad.tif") + "!";
    // A tiled Color map shared by an Opacity map.
    const std::string maps = "menu 1\n" + add + "combo 305 2\nmenu 2\n" + add + "combo 305 3\nlist 150 0\n";
    Ran r = Run("menu 1\nfile " + File("bad.tif") + "\nclick 7\nexpect-message " + bad + "\n"
                "expect-items 150 \nexpect-enabled 8 0\nexpect-visible 300 0\n" + maps +
                "expect-proxy-reads 12\nfile " + File("bad.tif") + "\nclick 304\nexpect-message " + bad + "\n"
                "expect-proxy-reads 0\nexpect-text 304 tex\nexpect-combo 305 Tile\n"
                "expect-items 150 Color Map - tex|Opacity Map - tex\nexpect-combo 150 Color Map - tex\n"
                "click 315\nexpect-checked 315 1\nexpect-proxy-reads 0\n"
                "list 150 1\nexpect-combo 305 Color Map - tex\nexpect-no-message\nok\n",
                "failed.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Run(maps + "ok\n", "kept.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Pixels(dir / "failed.tif").pixels, Pixels(dir / "kept.tif").pixels);
}

// A preset whose map image has gone keeps the entry: its label ends at the dash, the image
// button says so, and what needs an image is disabled until one is chosen.
TEST_F(Dialog, APresetNamingAMissingImageKeepsTheEntry) {
    WriteTexture(dir / "gone.tif");
    Ran r = Run("menu 6\nfile " + File("gone.tif") + "\nclick 7\nfile " + File("mine.qbx") + "\nclick 4\ncancel\n", "a.tif");
    ASSERT_EQ(r.rc, 3) << r.err;
    fs::remove(dir / "gone.tif");
    WriteTexture(dir / "tex.tif");
    r = Run("file " + File("mine.qbx") + "\nclick 3\nexpect-message Couldn't find image file " +
                File("gone.tif") + "\n"
                "expect-items 150 \"Bump Map - \"\nexpect-text 304 Invalid Image\nexpect-enabled 304 1\n"
                "expect-enabled 305 0\nexpect-enabled 313 0\nexpect-enabled 314 0\nexpect-enabled 315 0\n"
                "expect-enabled 316 0\nexpect-visible 300 1\n"
                "file " + File("tex.tif") + "\nclick 304\nexpect-items 150 Bump Map - tex\nexpect-enabled 305 1\n"
                "expect-text 304 tex\nexpect-no-message\nok\n",
                "b.tif");
    EXPECT_EQ(r.rc, 0) << r.err;
}

// The preview's tools without edits: with Show Mapping off the map tool shows the arrow and
// a drag changes nothing; Main toggled off and on again on a Fit map that the Outer Bevel
// bears, or the Outer Bevel toggled (which places it again), leave frame and render as they were.
TEST_F(Dialog, MapToolAndComponentTogglesKeepThePlacement) {
    WriteTexture(dir / "tex.tif");
    const std::string add = "size 900 700\nmenu 1\nfile " + File("tex.tif") + "\nclick 7\n";
    Ran r = Run(add + "mouse 30 move 260 240\nexpect-cursor 30 3\nclick 55\nexpect-cursor 30 arrow\n"
                "expect-proxy-reads 6\nmouse 30 down 260 240\nmouse 30 move 300 260\nmouse 30 up 300 260\n"
                "expect-proxy-reads 0\nok\n",
                "dragged.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(Run(add + "click 55\nok\n", "still.tif").rc, 0);
    EXPECT_EQ(Pixels(dir / "dragged.tif").pixels, Pixels(dir / "still.tif").pixels);

    // The frame alone: the render under it is the same on both shots.
    r = Run("tab 2\nslider 216 14\n" + add + "combo 305 1\nscreenshot " + File("fit.tif") + " 30\n"
            "click 300\nclick 300\nscreenshot " + File("main.tif") + " 30\n"
            "click 302\nclick 302\nscreenshot " + File("outer.tif") + " 30\nok\n",
            "out.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Pixels(dir / "main.tif").pixels, Pixels(dir / "fit.tif").pixels);
    EXPECT_EQ(Pixels(dir / "outer.tif").pixels, Pixels(dir / "fit.tif").pixels);
}

// The hand tool at 400 %: moves of less than a document pixel add up, a step moves the view by
// whole document pixels (four screen pixels here), the drag re-reads nothing until its
// release, which re-reads the three planes once.
TEST_F(Dialog, TheHandToolPansByWholeDocumentPixels) {
    auto Shot = [&](const char* name) { return "screenshot " + File(std::string(name) + ".tif") + " 30\n"; };
    Ran r = Run("zoom in 3\nclick 6\nexpect-cursor 30 6\nexpect-proxy-reads 9\n" + Shot("before") +
                "mouse 30 down 300 200\nmouse 30 move 302 200\nmouse 30 up 302 200\nexpect-proxy-reads 3\n" +
                Shot("small") +
                "mouse 30 down 300 200\nmouse 30 move 302 200\nmouse 30 move 304 201\nmouse 30 move 305 203\n"
                "expect-proxy-reads 0\nmouse 30 up 305 203\nexpect-proxy-reads 3\n" + Shot("panned") + "ok\n",
                "out.tif");
    ASSERT_EQ(r.rc, 0) << r.err;
    const Image before = Pixels(dir / "before.tif"), small = Pixels(dir / "small.tif"), panned = Pixels(dir / "panned.tif");
    EXPECT_EQ(small.pixels, before.pixels);
    ASSERT_EQ(panned.width, before.width);
    // One document pixel right, none down: what was at x is now at x + 4.
    int different = 0, moved = 0;
    for (int y = 8; y < before.height - 8; ++y)
        for (int x = 8; x < before.width - 12; ++x) {
            different += memcmp(At(panned, x + 4, y), At(before, x, y), 3) != 0;
            moved += memcmp(At(panned, x, y), At(before, x, y), 3) != 0;
        }
    EXPECT_EQ(different, 0);
    EXPECT_GT(moved, 1000);
}
