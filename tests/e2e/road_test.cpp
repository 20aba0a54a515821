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

class RoadTest : public InstallerTest {};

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
    page1_ = Shot();
    SaveShot(page1_, "placement-page1");
    EXPECT_EQ(page1_.CountBright(kInstall.Inset(4), 220), 0) << "the install button's caption is still drawn";

    std::string placed;
    ASSERT_TRUE(ReadWholeFile(TempFolder() + "\\Velkor.zip", placed));
    EXPECT_EQ(placed.size(), PayloadBytes().size());
    EXPECT_TRUE(placed == PayloadBytes()) << "the temporary archive differs from the payload";

    // Slider at 333: Next moves it to 666 on page 2, so page 1 and the first frame of page 2
    // first differ about a third of the way along the slider.
    std::string dest = ShortFolder("p4");
    TypePath(Wide(dest));
    Recording rec = NextAndRecord(dest, {}, Until::Page2, 15000);
    ASSERT_FALSE(rec.frames.empty()) << "page 2 never showed";
    ASSERT_EQ(rec.frames.front().screen, Screen::Page2) << "see " << SaveShot(rec.frames.front().image, "placement-after-next");
    double from = FirstDifferentColumn(page1_, rec.frames.front().image, kSlider);
    EXPECT_NEAR(from, 0.333, 0.06) << "page 1's slider is not at 333 of 1000";
}

// ---------------------------------------------------------------------------------------------
// Directory page.

// Page 2 shows while the worker extracts: held half-way through the archive, the worker leaves
// the window to compose page 2 with its bar short of the end, and to answer the pointer.
TEST_F(RoadTest, NextExtractsIntoTheTypedFolderWithPage2ShownAtOnce) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    std::string dest = ShortFolder("装到这里");
    TypePath(Wide(dest));
    Image typed = Shot();
    EXPECT_GT(typed.CountDifferentIn(page1_, kPathBox.Rect(), 8), 0) << "the typed text is not shown";
    Recording rec = NextAndRecord(dest, {Between(20, 60)});
    ASSERT_FALSE(rec.frames.empty()) << "page 2 never showed";
    ASSERT_TRUE(rec.ReachedPage3()) << "page 3 never showed";
    auto page2 = rec.Of(Screen::Page2);
    auto held = rec.Held();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0]->screen, Screen::Page2) << "see " << SaveShot(held[0]->image, "page2-held");
    EXPECT_LT(FillFraction(held[0]->image, page2.back()->image, kProgress), 0.9)
        << "the bar is full while the worker is half-way";
    int folders = 0, files = 0;
    CountTree(dest, folders, files);
    EXPECT_EQ(folders, 9);
    EXPECT_EQ(files, 59);
    for (const std::string& p : CompareTree(Archive(), dest)) ADD_FAILURE() << p;
}

TEST_F(RoadTest, FolderDialogOkFillsThePathBox) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    std::string picked = Scratch() + "\\picked";
    ASSERT_TRUE(MakeDirs(picked));
    Click(kBrowse);
    HWND dialog = WaitForFolderDialog();
    ASSERT_TRUE(dialog) << "the folder dialog did not open";
    EXPECT_FALSE(IsWindowEnabled(window_)) << "the installer's window stays enabled under the dialog";
    SaveShot(CaptureScreen(), "folder-dialog");
    std::string note;
    ASSERT_TRUE(PickScratchFolder(dialog, &note)) << note;
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(window_) != FALSE; }, 10000));
    Image filled = Shot();
    EXPECT_GT(filled.CountDifferentIn(page1_, kPathBox.Rect(), 8), 0);
    // The box holds the chosen folder exactly: the extraction lands there.
    Recording rec = NextAndRecord(picked);
    ASSERT_TRUE(rec.ReachedPage3()) << "page 3 never showed";
    EXPECT_TRUE(FileExists(picked + "\\Quorvane\\Brannoch.exe"));
}

TEST_F(RoadTest, FolderDialogCancelEmptiesThePathBox) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    ASSERT_GT(page1_.CountBright(kPathBox.Inset(2)), 20) << "the default folder is not drawn";
    Click(kBrowse);
    HWND dialog = WaitForFolderDialog();
    ASSERT_TRUE(dialog);
    PressDialogButton(dialog, IDCANCEL);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    Image emptied;
    EXPECT_TRUE(WaitUntil([&] {
        emptied = CaptureWindow(window_);
        return emptied.CountBright(kPathBox.Inset(2)) <= 4;  // a caret at most
    }, 10000)) << "the path box still shows text";
    SaveShot(emptied, "folder-dialog-cancelled");
}

// ---------------------------------------------------------------------------------------------
// Install progress and log.

// The worker is held twice, so that the window shows where each milestone's listing ends
// whatever the machine's speed: after the top folder's listing (written at 20) and after
// Data\Background's (at 60). Every other frame, however it falls, must agree with the order of
// the changes: the bar never goes back, a line shows only with its milestone on the bar, the
// log only grows until the final listing.
TEST_F(RoadTest, BarAndLogFollowTheExtractionThenPage3) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    std::string dest = ShortFolder("p6");
    TypePath(Wide(dest));
    Recording rec = NextAndRecord(dest, {Between(20, 60), Between(60, 100)});
    ASSERT_TRUE(rec.ReachedPage3()) << "page 3 never showed";
    auto page2 = rec.Of(Screen::Page2);
    ASSERT_FALSE(page2.empty()) << "page 2 never showed";
    // The last page-2 frame: the full bar and the final listing.
    const Image& full = page2.back()->image;
    EXPECT_GE(TextBands(full, kLogText), 9) << "the full listing does not fill the box";

    // Held after 20: the top folder's five files, nothing of 60 yet; the bar at 20 or a little
    // beyond, short of 60. Held after 60: one more line, Data\Background's file, below the five
    // unchanged; the bar at 60 or beyond, short of the end.
    auto held = rec.Held();
    ASSERT_EQ(held.size(), 2u);
    for (const Frame* f : held) ASSERT_EQ(f->screen, Screen::Page2) << "see " << SaveShot(f->image, "page2-held");
    const Image& at20 = held[0]->image;
    const Image& at60 = held[1]->image;
    EXPECT_EQ(TextBands(at20, kLogText), 5) << "see " << SaveShot(at20, "page2-held-20");
    EXPECT_GE(FillFraction(at20, full, kProgress), 0.17);
    EXPECT_LT(FillFraction(at20, full, kProgress), 0.6);
    EXPECT_EQ(TextBands(at60, kLogText), 6) << "see " << SaveShot(at60, "page2-held-60");
    EXPECT_GE(FillFraction(at60, full, kProgress), 0.57);
    EXPECT_LT(FillFraction(at60, full, kProgress), 0.97);
    int bottom5 = LastBandBottom(at20, kLogText);
    ASSERT_GT(bottom5, kLogText.y);
    EXPECT_EQ(at60.CountDifferentIn(at20, RECT{kLogText.x, kLogText.y, kLogText.x + kLogText.w, bottom5}, 8), 0)
        << "the lines of 20 changed when the line of 60 was added";

    // Every page-2 frame, held or not. Lines are appended one by one, so a frame may show a
    // listing part-written; the bar is written before the lines of its event, and the next
    // event comes only after the last of them.
    double lastFill = 0;
    int lastLines = 0;
    std::string seen;
    for (const Frame* f : page2) {
        double fill = FillFraction(f->image, full, kProgress);
        int lines = TextBands(f->image, kLogText);
        seen += " " + std::to_string(int(f->at)) + "ms:" + std::to_string(int(fill * 100)) + "%/" +
                std::to_string(lines) + (f->held ? "(held)" : "");
        EXPECT_GE(fill, lastFill - 0.03) << "the bar went back at " << f->at << " ms";
        lastFill = std::max(lastFill, fill);
        if (fill >= 0.97) continue;  // the final event: the log is emptied and filled anew
        EXPECT_GE(lines, lastLines) << "the log lost lines before the end, at " << f->at << " ms";
        EXPECT_LE(lines, 6) << "more than the lines of 20 and 60, at " << f->at << " ms";
        if (lines >= 1) {
            EXPECT_GE(fill, 0.17) << "a line of 20 before the bar reached 20, at " << f->at << " ms";
        }
        if (lines <= 4) {
            EXPECT_LE(fill, 0.24) << "the bar went on before 20's listing was written, at " << f->at << " ms";
        }
        if (lines >= 6) {
            EXPECT_GE(fill, 0.57) << "the line of 60 before the bar reached 60, at " << f->at << " ms";
        }
        lastLines = std::max(lastLines, lines);
    }
    std::cout << "page 2 (time, bar, log lines):" << seen << "\n";

    // The pause: page 3 no sooner than 2.5 s after the final listing. The listing was written
    // after the last entry reached the disk, and that was not yet the case at
    // lastEntryMissingAt; the page-3 frame was taken after page 3 was shown.
    ASSERT_GE(rec.lastEntryMissingAt, 0);
    EXPECT_GE(rec.frames.back().at - rec.lastEntryMissingAt, 2500.0);
    // The step slider: 666 on page 2, 997 on page 3, so the two frames differ from two thirds
    // of the way to the slider's end.
    const Image& page3 = rec.frames.back().image;
    EXPECT_NEAR(FirstDifferentColumn(full, page3, kSlider), 0.666, 0.06);
    EXPECT_GE(LastDifferentColumn(full, page3, kSlider), 0.97);
    SaveShot(at60, "page2-midway");
    SaveShot(full, "page2-listed");
    SaveShot(Shot(), "page3");
    for (const std::string& p : CompareTree(Archive(), dest)) ADD_FAILURE() << p;
}

// Minimizing stops nothing: the extraction goes on to its end, page 3 included, while the window
// is minimized, and the restored window shows page 3.
TEST_F(RoadTest, MinimizedDuringTheExtractionItGoesOn) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    std::string dest = ShortFolder("pmin");
    TypePath(Wide(dest));
    ClickNext();
    ASSERT_TRUE(WaitUntil([&] { return ScreenOf(CaptureWindow(window_)) == Screen::Page2; }, 10000))
        << "page 2 did not open";
    Click(kMinimize);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(window_) != FALSE; }, 10000));
    // The worker's last act is the switch to page 3, after the final listing and its pause.
    EXPECT_TRUE(WaitWorkerEnded(90000)) << "the installation did not come to its end";
    EXPECT_TRUE(IsIconic(window_)) << "the window came back by itself";
    EXPECT_TRUE(FileExists(dest + "\\Quorvane\\Brannoch.exe"));
    PostMessageA(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window_); }, 10000));
    Image restored;
    EXPECT_TRUE(WaitUntil([&] { restored = CaptureWindow(window_); return IsPage3(restored); }, 10000))
        << "see " << SaveShot(restored, "restored-after-install");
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
        ClickNext();
        ASSERT_TRUE(WaitUntil([&] { return ScreenOf(CaptureWindow(window_)) == Screen::Page2; }, 10000))
            << "page 2 did not open";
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
        std::string dest = ShortFolder(std::string("pdone") + how[0]);
        TypePath(Wide(dest));
        Recording rec = NextAndRecord(dest);
        ASSERT_TRUE(rec.ReachedPage3()) << "page 3 never showed";
        if (std::string(how) == "X") Click(kClose);
        else PressKey(VK_ESCAPE);
        DWORD code = 99;
        ASSERT_TRUE(WaitExit(&code, 5000));
        EXPECT_EQ(code, 0u);
        // The finish actions would have been done before the end: a started product is
        // running by now.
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
    HANDLE held = CreateFileA(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Launch());
    GoToPage1();
    TypePath(Wide(dest));
    ClickNext();
    HWND box = WaitForMessageBox(60000);
    CloseHandle(held);
    ASSERT_TRUE(box) << "no error box";
    // The listing came first: while the box waits for its answer, the worker that shows it can
    // write nothing, and the log shows the final listing left of the box - more lines than the
    // six of the milestones, enough to fill the box.
    const Area leftOfBox{kLogText.x, kLogText.y, 70, kLogText.h};
    Image atBox;
    EXPECT_TRUE(WaitUntil([&] { atBox = CaptureWindow(window_); return TextBands(atBox, leftOfBox) >= 9; }, 10000))
        << "the box came before the listing: " << TextBands(atBox, leftOfBox) << " lines";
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
    ASSERT_TRUE(WaitForeground(box)) << "the box does not take the keyboard";
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 10000));
    // The log holds the listing; the window stays on page 2: nothing changes it once the worker
    // has ended.
    EXPECT_TRUE(WaitWorkerEnded()) << "the worker goes on after the box";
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
    ClickNext();
    HWND box = WaitForMessageBox(20000);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), window_);
    std::string text = MessageBoxText(box);
    EXPECT_NE(text.find("安装未完成"), std::string::npos) << text;
    EXPECT_NE(text.find("D:\\"), std::string::npos) << "the box does not name the folder: " << text;
    SaveShot(CaptureScreen(), "error-no-drive-d");
    ASSERT_TRUE(WaitForeground(box)) << "the box does not take the keyboard";
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 10000));
    EXPECT_TRUE(WaitWorkerEnded()) << "the worker goes on after the box";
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
