// The harness proved on a window of its own (sample_window.exe): if these fail, the failures of
// the installer's end-to-end tests say nothing about the installer.
#include <gtest/gtest.h>

#include "e2e_paths.h"
#include "harness.h"

namespace e2e {
namespace {

const Rgb kBlue{40, 90, 160};
const Rgb kRed{200, 30, 30};

class SampleWindow : public ::testing::Test {
protected:
    // Each test gets a fresh folder named after the test under D:\e2e-harness. Anything left there
    // by an earlier run is removed first, and the folder also serves as the sample's working
    // folder.
    void SetUp() override {
        scratch_ = std::string("D:\\e2e-harness\\") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RemoveTree(scratch_);
        ASSERT_TRUE(MakeDirs(scratch_));
    }
    void TearDown() override {
        app_.Kill();
        RemoveTree(scratch_);
    }
    // Returns nullptr if the process cannot start, otherwise whatever WaitForWindow finds, so
    // every caller asserts on the handle.
    HWND Launch(const App::Env& env = {}) {
        if (!app_.Start(kSampleExe, scratch_, env)) return nullptr;
        return app_.WaitForWindow();
    }
    std::string scratch_;
    App app_;
};

TEST_F(SampleWindow, StartsWithCurrentFolderAndEnvironment) {
    std::string report = scratch_ + "\\report.txt";
    // The sample writes its working folder and then TEMP to this report, each followed by a
    // newline.
    ASSERT_TRUE(Launch({{"SAMPLE_REPORT", report}, {"TEMP", "D:\\elsewhere"}}));
    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(report, bytes) && !bytes.empty(); }, 10000));
    // The report is read as UTF-16, so the byte count is halved: 40 bytes give 20 wide characters.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    // Widening char by char holds because the scratch path is plain ASCII.
    std::wstring cwd(scratch_.begin(), scratch_.end());
    EXPECT_EQ(text, cwd + L"\nD:\\elsewhere\n");
}

TEST_F(SampleWindow, FindsTheCentredWindowAndSeesItsPixels) {
    HWND w = Launch();
    ASSERT_TRUE(w);
    RECT r = WindowRect(w);
    EXPECT_EQ(r.left, 226);
    EXPECT_EQ(r.top, 196);
    EXPECT_EQ(r.right - r.left, 571);
    EXPECT_EQ(r.bottom - r.top, 375);
    // The window paints itself when it gets to it: wait for its colours rather than for a pause.
    Image shot;
    // The result of the wait is ignored. After a time-out the checks below report on the last shot
    // taken.
    WaitUntil([&] {
        shot = CaptureWindow(w);
        return shot.Width() == 571 && shot.At(300, 200) == kBlue && shot.At(540, 20) == kRed;
    }, 10000);
    ASSERT_EQ(shot.Width(), 571);
    EXPECT_EQ(shot.At(300, 200), kBlue);
    EXPECT_EQ(shot.At(540, 20), kRed);
}

TEST_F(SampleWindow, ClickReachesTheWindowAndExitCodeIsRead) {
    HWND w = Launch();
    ASSERT_TRUE(w);
    ASSERT_TRUE(ClickWindowAt(w, 547, 24));
    DWORD code = 0;
    ASSERT_TRUE(app_.WaitExit(10000, &code));
    EXPECT_EQ(code, 7u);
}

TEST_F(SampleWindow, KeysCloseTheWindowWithZero) {
    struct Row { const char* name; WORD vk; std::initializer_list<WORD> mods; };
    // Each row starts a new instance, because the previous row's instance has already exited.
    for (const Row& row : {Row{"Esc", VK_ESCAPE, {}}, Row{"Alt+F4", VK_F4, {VK_MENU}}}) {
        SCOPED_TRACE(row.name);
        HWND w = Launch();
        ASSERT_TRUE(w);
        ClickWindowAt(w, 300, 200);  // a press on the background activates it
        ASSERT_TRUE(WaitForeground(w));
        PressKey(row.vk, row.mods);
        // Starts at 1 so that a code WaitExit never writes cannot pass as 0.
        DWORD code = 1;
        ASSERT_TRUE(app_.WaitExit(10000, &code));
        EXPECT_EQ(code, 0u);
    }
}

TEST_F(SampleWindow, TypedTextArrives) {
    HWND w = Launch();
    ASSERT_TRUE(w);
    ClickWindowAt(w, 300, 200);
    ASSERT_TRUE(WaitForeground(w));
    TypeText(L"D:\\安装x");
    wchar_t title[64] = {};
    WaitUntil([&] { GetWindowTextW(w, title, 64); return std::wstring(title) == L"D:\\安装x"; }, 10000);
    EXPECT_STREQ(title, L"D:\\安装x");
}

TEST_F(SampleWindow, BackgroundPressDragsTheWindow) {
    HWND w = Launch();
    ASSERT_TRUE(w);
    RECT before = WindowRect(w);
    // Drags from client point 400,20 by -60 horizontally and +45 vertically; the window must move
    // by exactly that offset.
    DragFromTo(ToScreen(w, 400, 20), ToScreen(w, 400 - 60, 20 + 45));
    // Only a change of left is awaited; both offsets are checked once it has moved.
    ASSERT_TRUE(WaitUntil([&] { return WindowRect(w).left != before.left; }, 10000));
    RECT after = WindowRect(w);
    EXPECT_EQ(after.left - before.left, -60);
    EXPECT_EQ(after.top - before.top, 45);
}

TEST_F(SampleWindow, FolderDialogIsDrivenThroughItsTree) {
    std::string picked = scratch_ + "\\选这个";
    ASSERT_TRUE(MakeDirs(picked));
    HWND w = Launch();
    ASSERT_TRUE(w);
    ClickWindowAt(w, 300, 200);
    ASSERT_TRUE(WaitForeground(w));
    PressKey(VK_F2);
    HWND dialog = FindTopLevelWindow(app_.Pid(), "#32770", 10000);
    ASSERT_TRUE(dialog);
    std::string note;
    // The last part of the scratch path is the test's own name, which is one level of the tree
    // path walked below drive D.
    std::string name = scratch_.substr(scratch_.rfind('\\') + 1);
    bool chosen = ChooseInFolderDialog(dialog, 'D', {"e2e-harness", name, "选这个"}, &note);
    // The dialog is closed either way, before the assertion can end the test.
    ClickDialogButton(dialog, chosen ? IDOK : IDCANCEL);
    ASSERT_TRUE(chosen) << note;
    char title[MAX_PATH] = {};
    WaitUntil([&] { GetWindowTextA(w, title, MAX_PATH); return picked == title; }, 10000);
    EXPECT_EQ(std::string(title), picked);
}

TEST_F(SampleWindow, KillOnTeardownLeavesNoProcess) {
    ASSERT_TRUE(Launch());
    DWORD pid = app_.Pid();
    app_.Kill();
    // If the process is already gone, OpenProcess fails and the test passes. A handle that is
    // still open must be signalled at once.
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (p) {
        EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_OBJECT_0);
        CloseHandle(p);
    }
}

}  // namespace
}  // namespace e2e
