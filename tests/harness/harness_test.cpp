// The machine the tests run on: what every other test takes for granted.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

// The narrow-string calls in the tests below pass GBK bytes, which the system reads as intended
// only under code page 936.
TEST(Harness, AnsiCodePageIs936) { EXPECT_EQ(GetACP(), 936u); }

TEST(Harness, GbkFileNamesRoundTrip) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    std::string name = std::string(temp) + "测试文件.txt";
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WIN32_FIND_DATAA fd;
    // The pattern is converted through the same code page; a match returning the identical bytes
    // shows the name survived both ways.
    HANDLE f = FindFirstFileA((std::string(temp) + "测试*.txt").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "测试文件.txt");
    FindClose(f);
    DeleteFileA(name.c_str());
}

TEST(Harness, DriveDIsAScratchFolder) {
    EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST(Harness, DesktopLiesInsideThePrefix) {
    char desk[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desk, CSIDL_DESKTOPDIRECTORY, FALSE));
    std::string d(desk);
    // rfind with position 0 only tests the prefix: 0 means the desktop path starts with "C:\".
    EXPECT_EQ(d.rfind("C:\\", 0), 0u) << d;
}
