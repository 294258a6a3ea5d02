// Whole module calls through the host, in-process: the selector table, the host check, the
// suites, the style record and the faults the module must survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/channel_ports.h"
#include "host/driver_win32.h"
#include "host/handles.h"
#include "host/host.h"
#include "host/properties.h"
#include "host/suites.h"
#include "run_fixture.h"

using namespace hostapi;
using namespace qbhost;

namespace {

// The test process's own copy of the module: a whole run writes the remembered settings
// beside it.
Module& LoadedModule() { return TheModule().module; }

// One host with a small editable-transparency RGB document, and the driver that answers the
// module's windows on Windows.
class ModuleCall : public testing::Test {
protected:
    // The counters live outside the fixture and outlast a test, so they are cleared here; the
    // document is a member and so new for each test.
    void SetUp() override {
        ASSERT_TRUE(LoadedModule().entry());
        ResetHandles();
        ResetSuites();
        ResetPorts();
        ResetProperties();
        document.SetTransparency(Transparency::Editable, 0);
    }
    // The new host is built before the old one is destroyed. Document and counters stay as they
    // are, so a test that loops must itself reset what it compares.
    Host& MakeHost(const Faults& faults = {}) {
        host = std::make_unique<Host>(LoadedModule(), document, faults);
        return *host;
    }
    // MakeHost must have run, since host is empty until then. The driver lives for this one call,
    // so its window is set anew each time, and its messages join the host's own list, where the
    // tests look for both.
    int16_t Call(int16_t selector) {
        Driver driver(DriverOptions{});
        host->SetWindow(driver.ownerWindow());
        int16_t r = host->Call(selector);
        for (Message& m : driver.TakeMessages()) host->messages().push_back(m);
        return r;
    }

    Document document{32, 24};
    std::unique_ptr<Host> host;
};

TEST_F(ModuleCall, AboutShowsTheBoxAndLeavesTheSessionAlone) {
    MakeHost();
    host->data() = 0x5A5A;  // whatever the host keeps there must survive
    EXPECT_EQ(Call(filterSelectorAbout), 0);
    EXPECT_EQ(host->data(), 0x5A5A);
    EXPECT_EQ(Handles().created, 0);
    EXPECT_EQ(Suites().acquired, 0);
    ASSERT_EQ(host->messages().size(), 1u);
    EXPECT_NE(host->messages()[0].text.find("Version 1.13"), std::string::npos) << host->messages()[0].text;
    host->data() = 0;
}

TEST_F(ModuleCall, ContinueDoesNothing) {
    MakeHost();
    EXPECT_EQ(Call(filterSelectorContinue), 0);
    EXPECT_TRUE(host->messages().empty());
    EXPECT_EQ(host->record().parameters, nullptr);
}

TEST_F(ModuleCall, UnknownSelectorsAreBadParametersWithoutMessage) {
    // 6 is the first number after the finish selector; the other two lie below the range and at
    // the top of int16_t.
    for (int16_t selector : {int16_t(6), int16_t(-1), int16_t(32767)}) {
        MakeHost();
        EXPECT_EQ(Call(selector), filterBadParameters) << selector;
        EXPECT_TRUE(host->messages().empty()) << selector;
        EXPECT_EQ(Suites().acquired, Suites().released) << selector;
    }
}

TEST_F(ModuleCall, InsufficientHostIsRefusedBeforeAnyHandle) {
    struct Case {
        const char* what;
        Faults faults;
    };
    Faults noProps, fiveProcs, noBasic, noDoc, noDisplay;
    noProps.noPropertyProcs = true;
    fiveProcs.handleProcCount = 5;
    noBasic.noBasicSuite = true;
    noDoc.noDocument = true;
    noDisplay.noDisplayPixels = true;
    const Case cases[] = {{"no property procedures", noProps},
                          {"five handle procedures", fiveProcs},
                          {"no basic suite", noBasic},
                          {"no document", noDoc},
                          {"no pixel display", noDisplay}};
    for (const Case& c : cases) {
        ResetHandles();
        MakeHost(c.faults);
        // All three calls go to the same host, so the later ones also show that one refusal leaves
        // nothing behind that lets the next call through.
        for (int16_t selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}) {
            EXPECT_EQ(Call(selector), errPlugInHostInsufficient) << c.what << ", selector " << selector;
        }
        EXPECT_EQ(Handles().attempts, 0) << c.what;
        EXPECT_EQ(host->data(), 0) << c.what;
        EXPECT_TRUE(host->messages().empty()) << c.what;
    }
}

// A refused suite, and one whose procedures are null (a stub or an older host's): nothing of it
// is called, nothing stays acquired.
TEST_F(ModuleCall, RefusedSuiteLeavesNothingAcquiredAndTheSessionUnlocked) {
    for (bool hollow : {false, true})
        for (const char* suite : {kPSBufferSuite, kPSChannelPortsSuite}) {
            SCOPED_TRACE(std::string(suite) + (hollow ? ", null procedures" : ", refused"));
            ResetSuites();
            // The conditional below yields the member itself, not a copy, so the assignment sets
            // either hollowSuite or refuseSuite and leaves the other at its default. Two loops of
            // two give four cases.
            Faults f;
            (hollow ? f.hollowSuite : f.refuseSuite) = suite;
            MakeHost(f);
            EXPECT_EQ(Call(filterSelectorParameters), errPlugInHostInsufficient);
            EXPECT_EQ(Suites().acquired, Suites().released);
            EXPECT_EQ(Suites().badReleases, 0);
            // Unlike in the host check above, the session is made before the refusal, so it must
            // exist and be left with no lock.
            ASSERT_NE(host->sessionHandle(), nullptr);
            EXPECT_EQ(HandleLockCount(host->sessionHandle()), 0);
        }
}

TEST_F(ModuleCall, EveryCallReleasesItsSuitesAndUnlocksTheSession) {
    MakeHost();
    for (int16_t s : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                      filterSelectorContinue, filterSelectorFinish}) {
        // The result is not looked at: the balance has to hold whether the call succeeds or not,
        // and checking after each call shows which selector broke it.
        Call(s);
        EXPECT_EQ(Suites().acquired, Suites().released) << "selector " << s;
        EXPECT_EQ(HandleLockCount(host->sessionHandle()), 0) << "selector " << s;
    }
}

TEST_F(ModuleCall, ParametersCreateTheStyleRecordAndAskForTheDialog) {
    MakeHost();
    ASSERT_EQ(host->record().parameters, nullptr);
    EXPECT_EQ(Call(filterSelectorParameters), 0);
    Handle params = host->record().parameters;
    ASSERT_TRUE(IsLiveHandle(params));
    ASSERT_GT(HandleSize(params), 0);
    // The first byte is the dialog flag: 1 after the parameters call, but 0 when prepare has to
    // make the record by itself, as in the next test.
    EXPECT_EQ(HandleBytes(params)[0], 1);
}

TEST_F(ModuleCall, PrepareAsksForNoSpaceAndKeepsTheDialogFlag) {
    MakeHost();
    EXPECT_EQ(Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host->record().maxSpace, 0);
    EXPECT_EQ(host->record().bufferSpace, 0);
    ASSERT_TRUE(IsLiveHandle(host->record().parameters));
    EXPECT_EQ(HandleBytes(host->record().parameters)[0], 0);
}

TEST_F(ModuleCall, SessionHandleThatCannotBeMadeIsOutOfMemory) {
    Faults f;
    // 1 picks the first handle allocation, the one for the session. Suites come after it, so none
    // may have been acquired.
    f.failHandleAllocation = 1;
    MakeHost(f);
    EXPECT_EQ(Call(filterSelectorPrepare), memFullErr);
    EXPECT_EQ(host->data(), 0);
    EXPECT_EQ(Suites().acquired, 0);
}

// A run that does all its work: a path inside the document, no remembered settings. Its
// counts bound the sweeps below.
struct CleanRun {
    long allocations, portCalls, propertyRequests;
};
// The settings file is removed before the run so that nothing remembered shapes it, and after it
// so that a file found later was written by the caller's own runs. The counters are cleared just
// before the run and read just after. The check is an EXPECT because ASSERT needs a function
// returning void.
CleanRun MeasureCleanRun(Document& document) {
    std::error_code ec;
    std::filesystem::remove(TheModule().settingsFile(), ec);
    ResetSuites(), ResetPorts(), ResetProperties();
    Host h(LoadedModule(), document);
    EXPECT_EQ(h.Run(false), 0);
    std::filesystem::remove(TheModule().settingsFile(), ec);
    return {Buffers().attempts, Ports().calls, Properties().requests};
}

class ModuleRun : public ModuleCall {
protected:
    void SetUp() override {
        ModuleCall::SetUp();
        document.paths().push_back(PathRecordsOf("M6 5 H26 V19 H6 Z", document.width(), document.height()));
    }
};

TEST_F(ModuleRun, EachFailedAllocationIsOutOfMemoryAndLeaksNothing) {
    const long n = MeasureCleanRun(document).allocations;
    ASSERT_GT(n, 10);
    // Failures are counted from 1, so k = n refuses the last allocation the clean run made.
    for (long k = 1; k <= n; ++k) {
        ResetSuites();
        Faults f;
        f.failBufferAllocation = k;
        MakeHost(f);
        // While the path is read, a refused block makes the path unreadable (result 2).
        const int16_t r = host->Run(false);
        EXPECT_TRUE(r == memFullErr || r == 2) << "allocation " << k << ": result " << r;
        Call(filterSelectorFinish);  // a host may still end the session
        EXPECT_EQ(Buffers().live, 0) << "allocation " << k;
        EXPECT_FALSE(std::filesystem::exists(TheModule().settingsFile())) << "allocation " << k;
    }
}

TEST_F(ModuleRun, FailingChannelPortsAreHostInsufficient) {
    // The clean run proves that channel ports are used at all; without that the fault would test
    // nothing.
    ASSERT_GT(MeasureCleanRun(document).portCalls, 0);
    Faults f;
    f.failChannelPorts = true;
    MakeHost(f);
    EXPECT_EQ(host->Run(false), errPlugInHostInsufficient);
    EXPECT_EQ(Buffers().live, 0);
}

TEST_F(ModuleRun, PropertyErrorBecomesTheResult) {
    // A clean run makes three property requests. The fault hits the one for the number of paths,
    // and its error code has to come out unchanged.
    ASSERT_EQ(MeasureCleanRun(document).propertyRequests, 3);
    Faults f;
    f.failProperty = propNumberOfPaths;
    f.propertyError = -1234;
    MakeHost(f);
    EXPECT_EQ(host->Run(false), -1234);
}

}  // namespace
