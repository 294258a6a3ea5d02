// Which names count as missing when an image is looked for: only those the system reports as
// "no such file" or "no such folder". Anything else is taken to exist and fails later, where
// the file is opened, with the message that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "style/image_names.h"
#include "support/test_files.h"

namespace {

TEST(FileExists, OnlyAMissingFileOrFolderIsMissing) {
    TempFolder dir;
    WriteBytes(dir / "file.tif", {1, 2, 3});
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string name;
        bool exists;
    } cases[] = {
        {dir / "file.tif", true},
        {dir / "folder", true},
        {dir / "none.tif", false},
        {dir / "no folder/none.tif", false},
        {dir / "file.tif/inside.tif", false},  // a file where a folder should be
        {dir / std::string(300, 'x'), true},   // a name too long to query
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::FileExists(c.name.c_str()), c.exists);
    }
}

// A folder that carries an image's name is that name's file: the Maps folder's image of the
// same name is not taken in its place.
TEST(FileExists, AFolderIsNotLookedForInTheMapsFolder) {
    TempFolder dir;
    MapsFolderFiles maps;
    const std::string base = "qb_folder_" + std::to_string(std::rand()) + ".tif";
    WriteBytes(maps.Add(base), {1});
    std::filesystem::create_directory(dir / base);
    char path[kNameBufferSize];
    ASSERT_TRUE(ResolveImageName((dir / base).c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), dir / base);
    std::filesystem::remove(dir / base);
    ASSERT_TRUE(ResolveImageName((dir / base).c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), maps.folder() + base);
}

}  // namespace
