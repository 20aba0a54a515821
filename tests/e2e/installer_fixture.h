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
// "安装路径：", on page 1 only; no control reacts to the pointer there.
constexpr Area kPathLabel{27, 152, 77, 24};
// The progress bar's left end, below page 3's check boxes: page 2 draws its bar there, pages 1
// and 3 show the bare panel.
constexpr Area kBarStart{29, 334, 150, 14};
// The log's text, without its frame and scroll bar.
constexpr Area kLogText{kLog.x + 2, kLog.y + 2, kLog.w - 20, kLog.h - 4};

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

// Which screen a frame shows, told apart by places that no pointer look changes.
enum class Screen { Page1, Page2, Page3, Other };  // Other: the welcome screen, or no page at all

// A frame of the window after Next, with the time it was taken (ms since the click; the time
// after the capture, so the screen showed it no later).
struct Frame {
    double at = 0;
    Image image;
    Screen screen = Screen::Other;
    bool held = false;  // taken while the extraction worker was held (HoldPoint)
};

// Where NextAndRecord holds the extraction worker still: once the archive entry `onceEntry` is on
// disk, when the entry `beforeEntry` must not be yet. The worker writes the entries in archive
// order and raises an entry's event after writing it, with the next entry touched only when the
// event's handler has returned; so the window, composed while the worker stands, shows all the
// changes of the events raised before onceEntry and none of beforeEntry's event or later ones.
struct HoldPoint {
    int onceEntry;
    int beforeEntry;
};

// Every different frame from Next to page 3.
struct Recording {
    std::vector<Frame> frames;    // from the first frame of page 2 to the first of page 3
    double lastEntryMissingAt = -1;  // the last time the archive's last entry was not on disk yet
    std::vector<const Frame*> Of(Screen s) const;
    std::vector<const Frame*> Held() const;
    bool ReachedPage3() const { return !frames.empty() && frames.back().screen == Screen::Page3; }
};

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
    // The window once it has handled every input sent before and composed every change made
    // before, with no control under the pointer (see TryShot).
    Image Shot();
    // With "-" at rest, the pointer is put on it: its hover look can only be composed after that
    // move has been handled, and a composition shows every change made before it. Then the
    // pointer moves to the bare title row, which takes the look away, and is parked. False when
    // the window did not answer within timeoutMs (it is covered, disabled or hung).
    bool TryShot(Image* shot, DWORD timeoutMs = 10000);
    // Waits until the area differs from the same area of before (a repaint happened there).
    bool WaitChanged(const Image& before, const Area& a, DWORD timeoutMs, Image* now = nullptr);
    bool WaitExit(DWORD* code, DWORD timeoutMs = 10000) { return app_.WaitExit(timeoutMs, code); }

    // welcome -> page 1 (the archive placed), checked on the way; page1_ is its frame.
    void GoToPage1();
    Screen ScreenOf(const Image& frame) const;  // by page1_
    bool IsPage3(const Image& frame) const { return ScreenOf(frame) == Screen::Page3; }

    // "下一步", with the installer's threads watched from before the click (worker_).
    void ClickNext();
    // The worker started by Next has ended: the installer changes nothing more by itself.
    bool WaitWorkerEnded(DWORD timeoutMs = 60000) { return worker_.WaitEnded(timeoutMs); }
    // Clicks Next and records every different frame from the first of page 2 (hover and press
    // looks of page 1 are not page 2) until the first of page 3, or only the first of page 2.
    // At each hold point in turn the worker is held and a Shot taken (Frame::held); a hold that
    // comes too late or a window that does not answer while held is a failure.
    enum class Until { Page2, Page3 };
    Recording NextAndRecord(const std::string& dest, const std::vector<HoldPoint>& holds = {},
                            Until until = Until::Page3, DWORD timeoutMs = 90000);
    // The archive entry after which the extraction raises its event with this value (100: the
    // final event, which comes after the last entry).
    static int EntryBefore(int value);
    // The first file of at least 512 KiB among the entries from..before-1 (-1: none). The worker
    // is held while it writes such a file, in its own work: held right after a small entry it
    // may well stand in the progress event that follows, holding the window's lock.
    static int LargeEntryIn(int from, int before);
    // A hold point between the events with these values: at the first large file after the one.
    static HoldPoint Between(int value, int nextValue);
    static std::string EntryPath(const std::string& dest, int entry);  // no trailing "\"

    // The folder dialog (chosen in with ChooseInFolderDialog) and a press on its OK or Cancel.
    HWND WaitForFolderDialog(DWORD timeoutMs = 20000);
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
    Image page1_;    // page 1 as first shown, no pointer on it
    LaterThreads worker_;  // the installer's threads started by Next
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
// The row below the last band (area.y when there is none).
int LastBandBottom(const Image& frame, const Area& area);

std::wstring Wide(const std::string& gbk);

}  // namespace e2e
