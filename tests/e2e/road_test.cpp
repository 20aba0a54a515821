// The install road in the real window: the install button places the archive and opens page 1,
// the directory page sends the extraction where the user says, page 2 follows it with the bar
// and the log, page 3 finishes, and failures stop on page 2 with an error box.
#include "installer_fixture.h"

#include <algorithm>
#include <iostream>

namespace e2e {
namespace {

std::string PayloadBytes() {
    std::string bytes;
    ReadWholeFile(UnixToWindowsPath(kPayloadZipUnix), bytes);
    return bytes;
}

// Frames of page 2 taken as fast as the screen allows, until page 3 replaces it.
struct Frame {
    DWORD at;  // ms since Next
    Image image;
};

class RoadTest : public InstallerTest {
protected:
    // Clicks Next and records every different frame of page 2 until page 3 shows, or until
    // timeoutMs.
    std::vector<Frame> NextAndRecord(const Image& page1, DWORD timeoutMs = 90000) {
        std::vector<Frame> frames;
        Click(kNext);
        DWORD start = GetTickCount();
        bool page2 = false;
        while (GetTickCount() - start < timeoutMs) {
            Image img = CaptureWindow(window_);
            if (img.Empty()) break;
            if (!page2) page2 = img.CountDifferentIn(page1, kNext.Rect(), 8) > 0;
            if (page2) {
                if (frames.empty() || img.CountDifferent(frames.back().image) != 0)
                    frames.push_back(Frame{GetTickCount() - start, img});
                // Page 3: its Finish button stands where page 2 draws the bar's right end,
                // and nothing on page 2 changes there after the bar is full.
                if (frames.size() > 2 && IsPage3(img)) break;
            }
            ::Sleep(5);
        }
        return frames;
    }
    bool IsPage3(const Image& img) const {
        // Page 3 shows the empty panel where page 1 showed it, at the bar's left end below
        // the check boxes.
        Area belowBoxes{kProgress.x + 4, 334, 150, 14};
        return !page1_.Empty() && img.CountDifferentIn(page1_, belowBoxes.Rect(), 8) == 0 &&
               img.CountDifferentIn(page1_, kFinish.Rect(), 8) > 0;
    }
    Image page1_;
};

// ---------------------------------------------------------------------------------------------
// Archive placement.

TEST_F(RoadTest, InstallButtonOpensPage1InOneRepaintAndPlacesTheArchive) {
    ASSERT_TRUE(Launch());
    Click(kInstall);
    // Every frame that shows any of the changes shows all of them: the slider drawn, the welcome
    // text and the install button gone, together. (The button alone may change before: its
    // pressed look.)
    Image first;
    DWORD start = GetTickCount();
    int frames = 0;
    while (GetTickCount() - start < 15000) {
        Image img = CaptureWindow(window_);
        bool slider = img.CountDifferentIn(welcome_, kSlider.Rect(), 8) > 0;
        bool text = img.CountDifferentIn(welcome_, kWelcomeText.Rect(), 8) > 0;
        bool button = img.CountDifferentIn(welcome_, kInstall.Rect(), 8) > 0;
        if (slider || text) {
            EXPECT_TRUE(slider && text && button) << "a partial repaint: slider " << slider
                                                  << ", welcome text " << text << ", button " << button;
            if (first.Empty()) first = img;
            if (++frames == 10) break;
        }
    }
    ASSERT_FALSE(first.Empty()) << "page 1 never showed";
    Image page1 = Shot();
    SaveShot(page1, "placement-page1");
    EXPECT_EQ(page1.CountBright(kInstall.Inset(4), 220), 0) << "the install button's caption is still drawn";

    std::string placed;
    ASSERT_TRUE(ReadWholeFile(TempFolder() + "\\Velkor.zip", placed));
    EXPECT_EQ(placed.size(), PayloadBytes().size());
    EXPECT_TRUE(placed == PayloadBytes()) << "the temporary archive differs from the payload";

    // Slider at 333: Next moves it to 666 on page 2, so the two frames first differ about a third
    // of the way along the slider.
    page1_ = page1;
    TypePath(L"D:\\e2e\\p4");
    ShortFolder("p4");
    page1 = Shot();
    std::vector<Frame> frames2 = NextAndRecord(page1, 5000);
    ASSERT_FALSE(frames2.empty());
    double from = FirstDifferentColumn(page1, frames2.front().image, kSlider);
    EXPECT_NEAR(from, 0.333, 0.06) << "page 1's slider is not at 333 of 1000";
}

// ---------------------------------------------------------------------------------------------
// Directory page.

TEST_F(RoadTest, NextExtractsIntoTheTypedFolderWithPage2ShownAtOnce) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    std::string dest = ShortFolder("装到这里");
    TypePath(Wide(dest));
    Image typed = Shot();
    EXPECT_GT(typed.CountDifferentIn(page1_, kPathBox.Rect(), 8), 0) << "the typed text is not shown";
    std::vector<Frame> frames = NextAndRecord(typed);
    ASSERT_FALSE(frames.empty()) << "page 2 never showed";
    EXPECT_LT(frames.front().at, 1000u) << "page 2 showed late";
    ASSERT_TRUE(IsPage3(frames.back().image)) << "page 3 never showed";
    int folders = 0, files = 0;
    CountTree(dest, folders, files);
    EXPECT_EQ(folders, 9);
    EXPECT_EQ(files, 59);
    for (const std::string& p : CompareTree(Archive(), dest)) ADD_FAILURE() << p;
}

TEST_F(RoadTest, FolderDialogOkFillsThePathBox) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    std::string picked = Scratch() + "\\picked";
    ASSERT_TRUE(MakeDirs(picked));
    Click(kBrowse);
    HWND dialog = WaitForFolderDialog();
    ASSERT_TRUE(dialog) << "the folder dialog did not open";
    EXPECT_FALSE(IsWindowEnabled(window_)) << "the installer's window stays enabled under the dialog";
    SaveShot(CaptureScreen(), "folder-dialog");
    std::string note;
    ASSERT_TRUE(PickScratchFolder(dialog, &note)) << note;
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(window_) != FALSE; }, 3000));
    Image filled = Shot();
    EXPECT_GT(filled.CountDifferentIn(page1_, kPathBox.Rect(), 8), 0);
    // The box holds the chosen folder exactly: the extraction lands there.
    std::vector<Frame> frames = NextAndRecord(filled);
    ASSERT_FALSE(frames.empty());
    ASSERT_TRUE(IsPage3(frames.back().image));
    EXPECT_TRUE(FileExists(picked + "\\Quorvane\\Brannoch.exe"));
}

TEST_F(RoadTest, FolderDialogCancelEmptiesThePathBox) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    ASSERT_GT(page1_.CountBright(kPathBox.Inset(2)), 20) << "the default folder is not drawn";
    Click(kBrowse);
    HWND dialog = WaitForFolderDialog();
    ASSERT_TRUE(dialog);
    PressDialogButton(dialog, IDCANCEL);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 5000));
    Image emptied;
    EXPECT_TRUE(WaitUntil([&] {
        emptied = CaptureWindow(window_);
        return emptied.CountBright(kPathBox.Inset(2)) <= 4;  // a caret at most
    }, 3000)) << "the path box still shows text";
    SaveShot(emptied, "folder-dialog-cancelled");
}

// ---------------------------------------------------------------------------------------------
// Install progress and log.

TEST_F(RoadTest, BarAndLogFollowTheExtractionThenPage3) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    std::string dest = ShortFolder("p6");
    TypePath(Wide(dest));
    std::vector<Frame> frames = NextAndRecord(Shot());
    ASSERT_GE(frames.size(), 3u);
    ASSERT_TRUE(IsPage3(frames.back().image)) << "page 3 never showed";
    // The last page-2 frame: the full bar and the final listing.
    size_t last2 = frames.size() - 2;
    const Image& full = frames[last2].image;
    EXPECT_LT(FillFraction(frames.front().image, full, kProgress), 0.9) << "the bar did not move";

    // Walk page 2's frames: the bar never goes back, and before the end the log shows only
    // these states: empty (before 20), the top folder's 5 files present at 20, one more line at
    // 60 (Data\Background's file), nothing added at 80. At 100 it is emptied and fills with
    // the full listing, which the box follows to its end. The first frame can come after 20
    // already: the first entries are small and extract in a few milliseconds.
    struct LogState {
        double fill;
        int lines;
    };
    double lastFill = 0;
    std::vector<LogState> states;
    const Image* prevLog = nullptr;
    const Image* midway = nullptr;
    const Area logText{kLog.x + 2, kLog.y + 2, kLog.w - 20, kLog.h - 4};
    for (size_t i = 0; i <= last2; ++i) {
        const Image& f = frames[i].image;
        double fill = FillFraction(f, full, kProgress);
        EXPECT_GE(fill, lastFill - 0.03) << "the bar went back at frame " << i;
        lastFill = std::max(lastFill, fill);
        if (fill < 0.97 && (!prevLog || f.CountDifferentIn(*prevLog, kLog.Inset(2), 8) > 0)) {
            states.push_back({fill, TextBands(f, logText)});
            prevLog = &f;
        }
        if (!midway && fill > 0.62 && fill < 0.78) midway = &f;
    }
    std::string seen;
    for (const LogState& st : states)
        seen += " " + std::to_string(int(st.fill * 100)) + "%:" + std::to_string(st.lines) + " lines";
    std::cout << "log states before the end:" << seen << "\n";
    if (!states.empty() && states.front().lines == 0) {
        EXPECT_LT(states.front().fill, 0.22) << seen;
        states.erase(states.begin());
    }
    // The bar is written before the lines of the same event, so a frame that shows a
    // milestone's lines shows at least that milestone on the bar. How far the bar has gone on
    // by the time a frame is taken depends on the machine's speed, so there is no upper bound:
    // the line counts tell when each listing was made (a later listing of the top folder would
    // hold more of its files).
    ASSERT_EQ(states.size(), 2u) << "log states before the end:" << seen;
    EXPECT_EQ(states[0].lines, 5) << seen;
    EXPECT_GE(states[0].fill, 0.17) << seen;
    EXPECT_EQ(states[1].lines, 6) << seen;
    EXPECT_GE(states[1].fill, 0.56) << seen;
    EXPECT_GE(TextBands(full, logText), 9) << "the full listing does not fill the box";
    // The pause: page 3 no sooner than 2.5 s after the final listing.
    DWORD listed = 0;
    for (size_t i = 0; i <= last2; ++i)
        if (frames[i].image.CountDifferentIn(full, kLog.Inset(2), 8) == 0) { listed = frames[i].at; break; }
    EXPECT_GE(frames.back().at - listed, 2400u);
    // The step slider: 666 on page 2, 997 on page 3, so the two frames differ from two thirds
    // of the way to the slider's end.
    Image page3 = Shot();
    EXPECT_NEAR(FirstDifferentColumn(full, page3, kSlider), 0.666, 0.06);
    EXPECT_GE(LastDifferentColumn(full, page3, kSlider), 0.97);
    if (midway) SaveShot(*midway, "page2-midway");
    SaveShot(full, "page2-listed");
    SaveShot(page3, "page3");
    for (const std::string& p : CompareTree(Archive(), dest)) ADD_FAILURE() << p;
}

// Minimizing stops nothing: the extraction goes on and the restored window shows page 3.
TEST_F(RoadTest, MinimizedDuringTheExtractionItGoesOn) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    std::string dest = ShortFolder("pmin");
    TypePath(Wide(dest));
    Image typed = Shot();
    Click(kNext);
    ASSERT_TRUE(WaitChanged(typed, kNext, 3000));
    Click(kMinimize);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(window_) != FALSE; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return FileExists(dest + "\\Quorvane\\Brannoch.exe"); }, 60000));
    Sleep(4000);  // the final listing and its pause
    PostMessageA(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window_); }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return IsPage3(CaptureWindow(window_)); }, 5000));
}

// "X" and Esc end the installer at once during the extraction: exit code 0, what was written
// stays, the temporary archive stays.
TEST_F(RoadTest, CloseDuringTheExtractionEndsWithZeroAndKeepsWhatWasWritten) {
    for (const char* how : {"X", "Esc", "Alt+F4"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(Launch());
        GoToPage1();
        std::string dest = ShortFolder(std::string("pclose") + how[0]);
        TypePath(Wide(dest));
        Image typed = Shot();
        Click(kNext);
        ASSERT_TRUE(WaitChanged(typed, kNext, 3000));
        ASSERT_TRUE(WaitUntil([&] { return DirExists(dest + "\\Quorvane"); }, 10000));
        std::string h = how;
        if (h == "X") Click(kClose);
        else if (h == "Esc") PressKey(VK_ESCAPE);
        else PressKey(VK_F4, {VK_MENU});
        DWORD code = 99;
        ASSERT_TRUE(WaitExit(&code, 5000));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(DirExists(dest + "\\Quorvane"));
        EXPECT_TRUE(FileExists(TempFolder() + "\\Velkor.zip"));
        app_.Kill();
    }
}

// On page 3, "X" and Esc end the installer with 0 and perform none of the finish actions.
TEST_F(RoadTest, CloseOnPage3EndsWithZeroWithoutFinishing) {
    for (const char* how : {"X", "Esc"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(Launch());
        GoToPage1();
        page1_ = Shot();
        std::string dest = ShortFolder(std::string("pdone") + how[0]);
        TypePath(Wide(dest));
        std::vector<Frame> frames = NextAndRecord(Shot());
        ASSERT_FALSE(frames.empty());
        ASSERT_TRUE(IsPage3(frames.back().image)) << "page 3 never showed";
        if (std::string(how) == "X") Click(kClose);
        else PressKey(VK_ESCAPE);
        DWORD code = 99;
        ASSERT_TRUE(WaitExit(&code, 5000));
        EXPECT_EQ(code, 0u);
        Sleep(500);
        EXPECT_FALSE(FileExists(ShortcutPath())) << "a shortcut was written";
        EXPECT_FALSE(ProcessRunning("Brannoch.exe")) << "the product was started";
        app_.Kill();
    }
}

// A file of the archive held open in the destination: the extraction fails there, the log still
// lists what the folders hold, then the error box; the window stays on page 2.
TEST_F(RoadTest, LockedFileShowsTheErrorBoxAfterTheListing) {
    std::string dest = ShortFolder("plock");
    ASSERT_TRUE(MakeDirs(dest + "\\Quorvane"));
    std::string locked = dest + "\\Quorvane\\Brannoch.exe";
    HANDLE hold = CreateFileA(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    TypePath(Wide(dest));
    Image typed = Shot();
    Click(kNext);
    HWND box = WaitForMessageBox(60000);
    CloseHandle(hold);
    ASSERT_TRUE(box) << "no error box";
    // The listing came first: the log's lines show left of the box.
    Image atBox = CaptureWindow(window_);
    EXPECT_GT(atBox.CountBright(RECT{kLog.x + 2, kLog.y + 2, kLog.x + 80, kLog.y + kLog.h - 2}), 100)
        << "the box came before the listing";
    EXPECT_EQ(GetWindow(box, GW_OWNER), window_) << "the box is not owned by the installer's window";
    std::string text = MessageBoxText(box);
    EXPECT_NE(text.find("安装未完成"), std::string::npos) << text;
    EXPECT_NE(text.find(locked), std::string::npos) << "the box does not name the file: " << text;
    SaveShot(CaptureScreen(), "error-locked-file");
    // Entries before the locked one are in place, the ones after it are not.
    const auto& archive = Archive();
    auto at = std::find_if(archive.begin(), archive.end(),
                           [](const ArchiveEntry& e) { return e.name == "Quorvane/Brannoch.exe"; });
    ASSERT_NE(at, archive.end());
    auto present = [&](const ArchiveEntry& e) {
        std::string p = dest + "\\" + e.name;
        std::replace(p.begin(), p.end(), '/', '\\');
        return e.isDir ? DirExists(p) : FileExists(p);
    };
    EXPECT_EQ(std::count_if(archive.begin(), at, present), at - archive.begin())
        << "entries before the locked file are missing";
    EXPECT_EQ(std::count_if(at + 1, archive.end(), present), 0)
        << "entries after the locked file were written";
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 5000));
    // The log holds the listing; the window stays on page 2 (no page 3 after the pause).
    Sleep(3500);
    Image after = Shot();
    EXPECT_GT(after.CountBright(kLog.Inset(2)), 200) << "the log is empty";
    EXPECT_FALSE(IsPage3(after));
    SaveShot(after, "error-locked-file-page2");
    Click(kClose);
    DWORD code = 99;
    ASSERT_TRUE(WaitExit(&code));
    EXPECT_EQ(code, 0u);
}

// The default "D:\Program Files" on a machine without drive D: the error box, page 2 stays,
// "X" still ends with 0. Runs in a copy of the Wine prefix without D: (see CMakeLists.txt).
TEST_F(RoadTest, NoDriveDShowsTheErrorBoxAndStaysOnPage2) {
    if (GetDriveTypeA("D:\\") != DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "drive D exists here";
    ASSERT_TRUE(Launch());
    GoToPage1();
    page1_ = Shot();
    Click(kNext);
    HWND box = WaitForMessageBox(20000);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), window_);
    std::string text = MessageBoxText(box);
    EXPECT_NE(text.find("安装未完成"), std::string::npos) << text;
    EXPECT_NE(text.find("D:\\"), std::string::npos) << "the box does not name the folder: " << text;
    SaveShot(CaptureScreen(), "error-no-drive-d");
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 5000));
    Sleep(3500);
    Image after = Shot();
    EXPECT_FALSE(IsPage3(after));
    EXPECT_GT(after.CountDifferentIn(page1_, kNext.Rect(), 8), 0) << "page 1 is back";
    Click(kClose);
    DWORD code = 99;
    ASSERT_TRUE(WaitExit(&code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace e2e
