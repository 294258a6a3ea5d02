// Whole-file writes through a temporary file: the replaced file keeps its permissions, a new
// one gets what the process's mask allows.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits that stat reports beside the permissions, so the result compares
    // directly with a value given to chmod.
    return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacedFileKeepsItsModeAndNewFileFollowsTheMask) {
    TempFolder dir;
    // The mask belongs to the whole process; fixing it makes the new file's mode predictable, and
    // the old value is kept to put back.
    const mode_t mask = umask(022);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0444)}) {
        const std::string file = dir / ("kept" + std::to_string(mode));
        ASSERT_TRUE(platform::WriteFileAtomically(file.c_str(), "old", 3));
        // chmod ignores the mask, and none of these modes is the 0644 a new file gets, so a lost
        // mode shows.
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(platform::WriteFileAtomically(file.c_str(), "new", 3)) << std::oct << mode;
        EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
        EXPECT_EQ(ReadBytes(file), std::vector<uint8_t>({'n', 'e', 'w'}));
    }
    const std::string fresh = dir / "fresh";
    ASSERT_TRUE(platform::WriteFileAtomically(fresh.c_str(), "x", 1));
    // 0666 without the mask's 022 leaves 0644.
    EXPECT_EQ(ModeOf(fresh), mode_t(0644));
    umask(mask);
}

}  // namespace
#endif
