// The dialog size remembered per machine: two 32-bit values holding the 16-bit fields
// zero-extended, each read only when it is there.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/private_dialog_size.h"

namespace {

// A stored -1 must be 65535 and not 0xFFFFFFFF, and 0x8000 must be 32768; reading takes them back
// to the same negative 16-bit numbers. Both values are cleared before each write, so one left from
// the previous case cannot pass for a new one.
TEST(DialogSize, WrittenValuesAreZeroExtendedAndReadBack) {
    PrivateDialogSize store;
    ASSERT_TRUE(store.ok());
    struct Case {
        int16_t width, height;
        uint32_t storedWidth, storedHeight;
    } cases[] = {{700, 520, 700, 520}, {0, 0, 0, 0}, {-1, int16_t(0x8000), 65535, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedWidth);
        store.Put(std::nullopt, std::nullopt);
        ASSERT_TRUE(platform::WriteDialogSize(c.width, c.height));
        EXPECT_EQ(store.Get("Dialog Width"), c.storedWidth);
        EXPECT_EQ(store.Get("Dialog Height"), c.storedHeight);
        int16_t w = 123, h = 456;
        EXPECT_TRUE(platform::ReadDialogSize(&w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// A missing value leaves the caller's number alone, which is why 11 and 22 come back. The read
// reports true as soon as one of the two is there.
TEST(DialogSize, OnlyTheValuesThatAreThereAreRead) {
    PrivateDialogSize store;
    ASSERT_TRUE(store.ok());
    struct Case {
        const char* what;
        std::optional<uint32_t> width, height;
        bool opens;
        int16_t expectedWidth, expectedHeight;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, 11, 22},
        {"width only", 800, std::nullopt, true, 800, 22},
        {"height only", std::nullopt, 600, true, 11, 600},
        {"both", 1024, 700, true, 1024, 700},
    };
    for (const Case& c : cases) {
        store.Put(c.width, c.height);
        int16_t w = 11, h = 22;
        EXPECT_EQ(platform::ReadDialogSize(&w, &h), c.opens) << c.what;
        EXPECT_EQ(w, c.expectedWidth) << c.what;
        EXPECT_EQ(h, c.expectedHeight) << c.what;
    }
}

#if !defined(_WIN32)
// Outside Windows the store is text with one name=number per line. "abc" counts as a missing
// width, and the unknown lines do not stop the height after them from being read.
TEST(DialogSize, LinesThatHoldNoNumberAreIgnored) {
    PrivateDialogSize store;
    ASSERT_TRUE(store.ok());
    store.PutRaw(std::string("Dialog Width=abc\nnoise\nDialog Height=640\nOther=5\n"));
    int16_t w = 11, h = 22;
    EXPECT_TRUE(platform::ReadDialogSize(&w, &h));
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 640);
}
#endif

}  // namespace
