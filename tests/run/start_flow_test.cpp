// Whole filter runs through the host: the situation checks with their codes and messages, the
// path's own failures, quiet endings, and the layer written only by a confirmed run, on the
// test process's own copy of the module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "host/driver_win32.h"
#include "host/host.h"
#include "host/suites.h"
#include "run_fixture.h"
#include "support/command_run.h"
#include "support/private_dialog_size.h"

using namespace hostapi;
using namespace qbhost;
namespace fs = std::filesystem;

namespace {

class StartFlow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheModule().module.entry());
        std::error_code ec;
        fs::remove(TheModule().settingsFile(), ec);
        ResetSuites();
    }
    int16_t Run(const Faults& faults = {}) {
        Host host(TheModule().module, document, faults);
        Driver driver(DriverOptions{});
        host.SetWindow(driver.ownerWindow());
        int16_t r = host.Run(false);
        messages = host.messages();
        for (Message& m : driver.TakeMessages()) messages.push_back(m);
        return r;
    }
    std::vector<uint8_t> Layer() const {
        std::vector<uint8_t> all;
        for (Channel* c : document.layer()) all.insert(all.end(), c->pixels.begin(), c->pixels.end());
        if (document.transparency())
            all.insert(all.end(), document.transparency()->pixels.begin(), document.transparency()->pixels.end());
        return all;
    }
    void AddPath(const std::string& d) {
        document.paths().push_back(PathRecordsOf(d, document.width(), document.height()));
    }

    Document document{120, 90, plugInModeRGBColor, 40};
    std::vector<Message> messages;
};

TEST_F(StartFlow, SituationChecksEndWithTheirCodeAndMessage) {
    struct Case {
        const char* name;
        int16_t code;
        int32_t kind;
        const char* text;
    } cases[] = {
        {"no paths", 3, 2, "No paths available. Please create a path"},
        {"no target path", 4, 2, "No target path available. Please select a path"},
        {"protected transparency", 5, 1,
         "Quillbend requires editable transparency. Please unlock transparent pixels in the Layer palette"},
        {"single knots", 2, 1, "This path is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document.paths().clear();
        document.targetPath = 0;
        document.SetTransparency(Transparency::Editable, 255);
        if (c.code == 4) {
            AddPath("M10 10 H100 V80 H10 Z");
            document.targetPath = -1;
        } else if (c.code == 5) {
            AddPath("M10 10 H100 V80 H10 Z");
            document.SetTransparency(Transparency::Locked, 255);
        } else if (c.code == 2) {
            AddPath("M10 10 M50 50 M70 20");
        }
        std::vector<uint8_t> before = Layer();
        EXPECT_EQ(Run(), c.code);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].kind, c.kind);
        EXPECT_EQ(Layer(), before);
        EXPECT_FALSE(fs::exists(TheModule().settingsFile()));
        EXPECT_EQ(Suites().acquired, Suites().released);
    }
}

TEST_F(StartFlow, ProtectedTransparencyIsReportedBeforeThePathIsRead) {
    document.paths().push_back({1, 2, 3});  // unreadable: would be code 2 if it were read
    document.SetTransparency(Transparency::Locked, 255);
    EXPECT_EQ(Run(), 5);
}

TEST_F(StartFlow, APathThatEnclosesNothingEndsQuietlyAndLeavesTheLayer) {
    AddPath("M10 10 H100 V80 H10 Z M10 10 H100 V80 H10 Z");  // a square drawn twice
    std::vector<uint8_t> before = Layer();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Layer(), before);
}

// A style that covers none of the document's pixels: the run completes without a word and
// the layer stays as it was.
TEST_F(StartFlow, AStyleWhollyOutsideTheDocumentCompletesAndLeavesTheLayer) {
    AddPath("M-400 -300 H-200 V-150 H-400 Z");
    std::vector<uint8_t> before = Layer();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Layer(), before);
    EXPECT_EQ(Buffers().live, 0);
    EXPECT_TRUE(fs::exists(TheModule().settingsFile()));  // a completed run
}

TEST_F(StartFlow, AConfirmedRunPaintsTheLayerAndRemembersTheSettings) {
    AddPath("M30 25 H90 V65 H30 Z");
    std::vector<uint8_t> before = Layer();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(Layer(), before);
    // Far outside the outer bevel (20 px) nothing changes; inside the face something does.
    Channel* red = document.layer()[0];
    EXPECT_EQ(red->At(2, 2), 40);
    EXPECT_NE(red->At(60, 45), 40);
    EXPECT_EQ(fs::file_size(TheModule().settingsFile()), 111u);
}

TEST_F(StartFlow, AnAbortBeforeTheStartEndsTheRunWithNothingDone) {
    PrivateDialogSize dialogSize;
    ASSERT_TRUE(dialogSize.ok());
    AddPath("M30 25 H90 V65 H30 Z");
    std::vector<uint8_t> before = Layer();
    Faults f;
    f.userAborted = true;
    EXPECT_EQ(Run(f), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Layer(), before);
    EXPECT_EQ(Buffers().live, 0);
    EXPECT_FALSE(fs::exists(TheModule().settingsFile()));
    EXPECT_EQ(dialogSize.Get("Dialog Width"), std::nullopt);  // the run never got that far
}

// The size is read before the dialog would open and written back after, whatever was there.
TEST_F(StartFlow, TheRunWritesBackTheDialogSizeItRead) {
    PrivateDialogSize dialogSize;
    ASSERT_TRUE(dialogSize.ok());
    AddPath("M30 25 H90 V65 H30 Z");
    struct Case {
        std::optional<uint32_t> width, height;
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {{700, 520, 700, 520}, {900, std::nullopt, 900, 0}, {std::nullopt, std::nullopt, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedWidth);
        dialogSize.Put(c.width, c.height);
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(dialogSize.Get("Dialog Width"), c.expectedWidth);
        EXPECT_EQ(dialogSize.Get("Dialog Height"), c.expectedHeight);
    }
}

TEST_F(StartFlow, EveryFailedAllocationIsOutOfMemoryAndChangesNothing) {
    AddPath("M30 25 C50 5 70 5 90 25 S100 60 60 70 S20 50 30 25 Z M50 35 H70 V50 H50 Z");
    ResetSuites();
    ASSERT_EQ(Run(), 0);
    const long n = Buffers().attempts;
    ASSERT_GT(n, 10);
    std::error_code ec;
    fs::remove(TheModule().settingsFile(), ec);
    std::vector<uint8_t> before = Layer();
    // The same document for every attempt: any write a failed run made would show.
    for (long k = 1; k <= n; ++k) {
        ResetSuites();
        Faults f;
        f.failBufferAllocation = k;
        Host host(TheModule().module, document, f);
        int16_t r = host.Run(false);
        // While the path is read, a failure makes the path unreadable, which the run reports
        // as such; everywhere else it is out of memory, without a message.
        if (r == 2) {
            ASSERT_EQ(host.messages().size(), 1u) << "allocation " << k;
            EXPECT_EQ(host.messages()[0].text, "This path is invalid.");
        } else {
            EXPECT_EQ(r, memFullErr) << "allocation " << k;
            EXPECT_TRUE(host.messages().empty()) << "allocation " << k;
        }
        host.Call(filterSelectorFinish);
        EXPECT_EQ(Buffers().live, 0) << "allocation " << k;
        EXPECT_EQ(Layer(), before) << "allocation " << k;
        EXPECT_FALSE(fs::exists(TheModule().settingsFile())) << "allocation " << k;
    }
}

}  // namespace

#include <fstream>
#include <iterator>

#include "host/descriptors.h"
#include "host/run_filter.h"

namespace {

std::vector<DescriptorEntry> Entries(const std::vector<uint8_t>& text) {
    std::vector<DescriptorEntry> entries;
    std::string error;
    EXPECT_TRUE(ParseDescriptor(text, &entries, &error)) << error;
    return entries;
}

TEST_F(StartFlow, ARecordedRunReplaysOnAnotherPathWithTheSameSettings) {
    std::error_code ec;
    fs::create_directories(TheModule().folder / "Maps", ec);
    fs::copy_file(fs::path(QB_EXAMPLES_DIR) / "textures" / "noise.tif", TheModule().folder / "Maps" / "noise.tif",
                  fs::copy_options::overwrite_existing, ec);
    AddPath("M20 15 C60 0 100 30 100 45 S60 85 20 75 Z");
    FilterRun first;
    first.replay = FileBytes(fs::path(QB_EXAMPLES_DIR) / "styles" / "stone.qbrec");
    FilterOutcome a = RunFilter(TheModule().module, document, first);
    ASSERT_EQ(a.result, 0);
    ASSERT_TRUE(a.recorded);

    Document other{160, 120, plugInModeRGBColor, 90};
    other.paths().push_back(PathRecordsOf("M70 10 L90 60 L140 60 L100 90 L120 115 L70 95 L20 115 L40 90 L0 60 L50 60 Z", 160, 120));
    FilterRun second;
    second.replay = a.recorded;
    FilterOutcome b = RunFilter(TheModule().module, other, second);
    ASSERT_EQ(b.result, 0);
    ASSERT_TRUE(b.recorded);

    std::vector<DescriptorEntry> x = Entries(*a.recorded), y = Entries(*b.recorded);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].key, y[i].key);
        if (x[i].key == Code("maPS")) {
            // A tiled map is placed anew over each path's bevel: same entry, its own centre.
            EXPECT_EQ(x[i].bytes.size(), y[i].bytes.size());
            continue;
        }
        EXPECT_EQ(x[i].integer, y[i].integer) << i;
        EXPECT_EQ(x[i].real, y[i].real) << i;
        EXPECT_EQ(x[i].bytes, y[i].bytes) << i;
    }
    // The style really carried its map: the stone run differs from the plain default style.
    Document plain{120, 90, plugInModeRGBColor, 40};
    plain.paths() = document.paths();
    FilterRun defaults;
    defaults.replay = EmptyDescriptor();
    ASSERT_EQ(RunFilter(TheModule().module, plain, defaults).result, 0);
    EXPECT_NE(plain.layer()[0]->pixels, document.layer()[0]->pixels);
}

}  // namespace
