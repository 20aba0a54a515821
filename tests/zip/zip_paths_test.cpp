// The path rules on their own: characters of code page 936, folder levels, entry names.
#include <gtest/gtest.h>

#include "zip_entry.h"
#include "zip_paths.h"
#include "zip_test_support.h"

using namespace zip_test;

namespace {

TEST(ZipPaths, OutputPathAddsOneBackslashAndTurnsSlashes) {
    struct Row { std::string destination, name, path; };
    const Row rows[] = {
        {"D:\\Program Files", "Quorvane/Data/x.dat", "D:\\Program Files\\Quorvane\\Data\\x.dat"},
        {"D:\\", "Quorvane/", "D:\\Quorvane\\"},
        {"", "Quorvane/a", "\\Quorvane\\a"},
        {"rel", "a/b", "rel\\a\\b"},
        {"D:\\乗", "a", "D:\\乗\\a"},      // 0x81 0x5C: a character, not a trailing "\"
        {"D:\\乗\\", "a", "D:\\乗\\a"},
        {"D:/x/", "a", "D:/x/\\a"},        // only "\" counts as the end of the destination
        {"C:\\Temp\\", "产品/说明.txt", "C:\\Temp\\产品\\说明.txt"},
    };
    for (const Row& row : rows) EXPECT_EQ(zip::OutputPathOf(row.destination, row.name), row.path) << row.destination;
}

TEST(ZipPaths, FolderPartGoesByCharacters) {
    EXPECT_EQ(zip::FolderPartOf("D:\\a\\b.txt"), "D:\\a\\");
    EXPECT_EQ(zip::FolderPartOf("D:\\a\\乗"), "D:\\a\\");
    EXPECT_EQ(zip::FolderPartOf("name"), "");
}

TEST(ZipPaths, CreateFolderLevelsMakesEveryMissingLevelAndStopsAtTheFirstFailure) {
    std::string dir = Scratch();
    EXPECT_TRUE(zip::CreateFolderLevels(dir + "a\\乗\\c"));
    EXPECT_TRUE(IsFolder(dir + "a\\乗\\c"));
    EXPECT_EQ(List(dir + "a"), (std::vector<std::string>{"乗"}));

    std::string failed;
    EXPECT_FALSE(zip::CreateFolderLevels(dir + "made\\bad|name\\after", &failed));
    EXPECT_EQ(failed, dir + "made\\bad|name\\");
    EXPECT_TRUE(IsFolder(dir + "made"));
    EXPECT_TRUE(List(dir + "made").empty());

    EXPECT_FALSE(zip::CreateFolderLevels("Q:\\x", &failed));
    EXPECT_EQ(failed, "Q:\\");
    EXPECT_TRUE(zip::CreateFolderLevels(""));  // "\", the root of the current drive
}

// The levels the walk tries, in order. A network folder's server and share, and the "\\?\"
// prefix, are no levels of their own: "\\" or "\\server\" can never be created. "/" separates
// like "\".
TEST(ZipPaths, FolderLevelsStartAfterTheServerAndShareAndTakeSlashesAsSeparators) {
    struct Row { std::string folder; std::vector<std::string> levels; };
    const Row rows[] = {
        {"D:\\a\\b", {"D:\\", "D:\\a\\", "D:\\a\\b\\"}},
        {"D:/a/b", {"D:/", "D:/a/", "D:/a/b\\"}},
        {"D:/a/b/", {"D:/", "D:/a/", "D:/a/b/"}},
        {"D:\\a/b", {"D:\\", "D:\\a/", "D:\\a/b\\"}},
        {"D:\\乗\\c", {"D:\\", "D:\\乗\\", "D:\\乗\\c\\"}},  // 0x81 0x5C: one character
        {"D:/乗/c", {"D:/", "D:/乗/", "D:/乗/c\\"}},
        {"", {"\\"}},
        {"\\a", {"\\", "\\a\\"}},
        {"/a/b", {"/", "/a/", "/a/b\\"}},
        {"rel\\x", {"rel\\", "rel\\x\\"}},
        {"rel/x", {"rel/", "rel/x\\"}},
        {"\\\\server\\share\\dir\\sub",
         {"\\\\server\\share\\", "\\\\server\\share\\dir\\", "\\\\server\\share\\dir\\sub\\"}},
        {"\\\\server\\share", {"\\\\server\\share\\"}},
        {"\\\\server\\share\\", {"\\\\server\\share\\"}},
        {"//server/share/dir", {"//server/share/", "//server/share/dir\\"}},
        {"\\\\服务器\\乗\\d", {"\\\\服务器\\乗\\", "\\\\服务器\\乗\\d\\"}},
        {"\\\\?\\D:\\a", {"\\\\?\\D:\\", "\\\\?\\D:\\a\\"}},
        {"\\\\.\\D:\\a", {"\\\\.\\D:\\", "\\\\.\\D:\\a\\"}},
        {"\\\\?\\UNC\\server\\share\\dir",
         {"\\\\?\\UNC\\server\\share\\", "\\\\?\\UNC\\server\\share\\dir\\"}},
        {"\\\\?\\unc\\server\\share", {"\\\\?\\unc\\server\\share\\"}},
    };
    for (const Row& row : rows) EXPECT_EQ(zip::FolderLevelsOf(row.folder), row.levels) << row.folder;
}

TEST(ZipPaths, NamesThatLeadOutside) {
    struct Row { std::string name; bool outside; };
    const Row rows[] = {
        {"Quorvane/Data/x.dat", false}, {"Quorvane/", false}, {"a..b", false}, {"..x/y", false},
        {"x/.hidden", false}, {"乗/x", false}, {"乗../x", false},  // 0x81 0x5C "..": one component
        {"../x", true}, {"x/../../y", true}, {"x\\..\\y", true}, {"..", true}, {"x/..", true},
        {"/x", true}, {"\\x", true}, {"C:x", true}, {"x/y:z", true}, {"x/. ./y", true},
        {"x/.../y", true}, {"x/./y", true}, {"CON", true}, {"x/aux.txt", true}, {"x/Lpt9", true},
        {"x/com0", false}, {"x/console", false}, {std::string("x\0y", 3), true},
        // A lead byte before "/": the file functions read 0x81 and the "\" it becomes as one
        // character, so the component is "乗.." (a folder "乗" inside the destination).
        {"\x81/../y", false},
    };
    for (const Row& row : rows) EXPECT_EQ(zip::LeadsOutside(row.name), row.outside) << row.name;
}

TEST(ZipEntries, DirectoryAndCreationAttributes) {
    struct Row { uint32_t external; bool directory; DWORD attributes; };
    const Row rows[] = {
        {0x10, true, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY},
        {0x40000000, true, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY},
        {0x41ED0000, true, FILE_ATTRIBUTE_NORMAL},  // a Unix drwxr-xr-x
        {0x81A40000, false, FILE_ATTRIBUTE_NORMAL},  // a Unix -rw-r--r--
        {0x81240000, false, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY},  // -r--r--r--
        {0x27, false, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(zip::IsDirectoryEntry(row.external), row.directory) << std::hex << row.external;
        EXPECT_EQ(zip::CreationAttributes(row.external), row.attributes) << std::hex << row.external;
    }
}

TEST(ZipEntries, DosTimesThatNameNoMomentAreRefused) {
    FILETIME t;
    EXPECT_TRUE(zip::DosTimeToFileTime(DosDateTime(2024, 2, 29, 23, 59, 58), t));
    EXPECT_EQ(Ticks(t), Ticks(UtcFileTime(2024, 2, 29, 23, 59, 58)));
    const uint32_t bad[] = {0, DosDateTime(2021, 13, 1, 0, 0, 0), DosDateTime(2021, 4, 31, 0, 0, 0),
                            DosDateTime(2021, 1, 1, 24, 0, 0), DosDateTime(2021, 1, 1, 0, 60, 0)};
    for (uint32_t v : bad) EXPECT_FALSE(zip::DosTimeToFileTime(v, t)) << std::hex << v;
}

}  // namespace
