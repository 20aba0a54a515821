// The fixture of the installer's end-to-end tests: each test starts the real Quorvane-Setup.exe
// with its own scratch folder (temp folder, install targets, product report) and leaves no
// process, shortcut or scratch file behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_paths.h"
#include "harness.h"

namespace e2e {

// Places on the window (window coordinates), from the window definition.
struct Area {
    int x, y, w, h;
    RECT Rect() const { return RECT{x, y, x + w, y + h}; }
    RECT Inset(int d) const { return RECT{x + d, y + d, x + w - d, y + h - d}; }
    int CenterX() const { return x + w / 2; }
    int CenterY() const { return y + h / 2; }
};
constexpr Area kTitle{48, 8, 296, 32};
constexpr Area kMinimize{498, 8, 32, 32};
constexpr Area kClose{531, 8, 32, 32};
constexpr Area kWelcomeText{112, 152, 352, 40};
constexpr Area kInstall{189, 288, 194, 56};
constexpr Area kSlider{25, 72, 520, 24};
constexpr Area kStepText{25, 96, 523, 24};
constexpr Area kPathBox{105, 152, 407, 24};
constexpr Area kBrowse{519, 152, 50, 25};
constexpr Area kBack{372, 328, 88, 32};
constexpr Area kNext{467, 328, 88, 32};
constexpr Area kLog{25, 136, 520, 176};
constexpr Area kProgress{25, 320, 520, 32};
constexpr Area kDoneText{0, 147, 560, 40};
constexpr Area kShortcutBox{34, 240, 166, 24};
constexpr Area kForumBox{34, 273, 166, 24};
constexpr Area kRunBox{34, 305, 166, 24};
constexpr Area kFinish{468, 328, 88, 32};
// A part of the page panels that no control of any page covers: left of Back, below the
// check boxes and the progress bar's left end excluded.
constexpr Area kPanelEmpty{220, 260, 140, 40};
constexpr POINT kDragPoint{400, 20};

// One entry of the payload archive, read with minizip.
struct ArchiveEntry {
    std::string name;  // GBK, "/" separators
    bool isDir = false;
    uint32_t dosDate = 0;  // date in the upper 16 bits, time in the lower
    std::string data;
};
std::vector<ArchiveEntry> ReadArchive(const std::string& path);

// Compares the tree under destination with the archive: every folder, every file's bytes,
// normal attributes and the entry's DOS time taken as UTC (creation, access, write), and
// nothing more under destination\Quorvane. Files whose relative path begins with
// skipAccessTimeOf may have been read since (a started program and its manifest): their access
// time is not checked. Returns the differences, one line each.
std::vector<std::string> CompareTree(const std::vector<ArchiveEntry>& archive,
                                     const std::string& destination,
                                     const std::string& skipAccessTimeOf = "");
void CountTree(const std::string& folder, int& folders, int& files);  // below folder, recursive

// The link file's target and show command (read from its bytes at 0x3C: Wine's GetShowCmd
// says 1 after Load whatever the file holds), and whether it carries anything else.
struct Shortcut {
    bool loaded = false;
    std::string target, arguments, workingFolder, description, iconPath;
    int showCommand = -1;
};
Shortcut ReadShortcut(const std::string& linkPath);
std::string DesktopFolder();  // with a trailing "\"

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the installer from another current folder than its own, with TMP/TEMP in the
    // scratch folder, and waits until its window shows a settled first frame.
    HWND Launch(const App::Env& extra = {});
    // A click, after which the pointer moves off the window, so no control shows its hover
    // look in the frames that follow.
    void Click(const Area& a) { ClickAt(a.CenterX(), a.CenterY()); }
    void ClickAt(int x, int y);
    static void ParkMouse() { MoveMouse(POINT{1020, 764}); }
    // Selects the path box's whole text and types text in its place.
    void TypePath(const std::wstring& text);
    Image Shot() { ParkMouse(); return CaptureSettled(window_); }
    // Waits until the area differs from the same area of before (a repaint happened there).
    bool WaitChanged(const Image& before, const Area& a, DWORD timeoutMs, Image* now = nullptr);
    bool WaitExit(DWORD* code, DWORD timeoutMs = 10000) { return app_.WaitExit(timeoutMs, code); }

    // welcome -> page 1 (the archive placed), checked on the way.
    void GoToPage1();

    // The folder dialog (chosen in with ChooseInFolderDialog) and a press on its OK or Cancel.
    HWND WaitForFolderDialog(DWORD timeoutMs = 10000);
    // Chooses <scratch>\picked through the open folder dialog's tree, presses OK and waits for
    // the dialog to close. On failure the dialog is cancelled and *note says why.
    bool PickScratchFolder(HWND dialog, std::string* note);
    void PressDialogButton(HWND dialog, int id);
    // The message box the installer shows over its window (0 when none within timeoutMs).
    HWND WaitForMessageBox(DWORD timeoutMs);
    static std::string MessageBoxText(HWND box);

    // A short folder of its own (log lines stay on one line), removed before and after the test.
    std::string ShortFolder(const std::string& tag);

    std::string Scratch() const { return scratch_; }
    std::string TempFolder() const { return scratch_ + "\\tmp"; }
    std::string ProductReport() const { return scratch_ + "\\product.txt"; }
    std::string SetupFolder() const;  // the installer's own folder, no trailing "\"
    static std::string ShortcutPath() { return DesktopFolder() + "Quorvane.lnk"; }
    static const std::vector<ArchiveEntry>& Archive();

    // Two frames of the window that must look the same; on failure both and their difference
    // are saved under the name.
    void ExpectSameScreen(const Image& a, const Image& b, const std::string& name);

    std::unique_ptr<Backdrop> backdrop_;
    App app_;
    HWND window_ = nullptr;
    Image welcome_;  // the first settled frame
    std::string scratch_;
    std::vector<std::string> extraFolders_;
};

// Where a bar-like or slider-like strip changes between two frames: the first and last
// differing column on the strip's middle rows, as a fraction of its width (-1 when equal).
double FirstDifferentColumn(const Image& a, const Image& b, const Area& strip);
double LastDifferentColumn(const Image& a, const Image& b, const Area& strip);
// The bar's fill as a fraction: the columns that show the full bar's colours.
double FillFraction(const Image& frame, const Image& full, const Area& bar);
// Text lines in an area: bands of rows holding bright pixels.
int TextBands(const Image& frame, const Area& area);

std::wstring Wide(const std::string& gbk);

}  // namespace e2e
