// The installer's window as a user meets it: where it opens, what the welcome screen shows and
// hides, the title row's buttons, the keys that close it, dragging, and the inert step slider.
#include "installer_fixture.h"

namespace e2e {
namespace {

using WindowTest = InstallerTest;

TEST_F(WindowTest, OpensCentredWithItsSize) {
    ASSERT_TRUE(Launch());
    RECT r = WindowRect(window_);
    EXPECT_EQ(r.left, 226);
    EXPECT_EQ(r.top, 196);
    EXPECT_EQ(r.right - r.left, 571);
    EXPECT_EQ(r.bottom - r.top, 375);
    SaveShot(welcome_, "window-welcome");
}

// The welcome screen: the title row, the welcome text and the install button carry their white
// texts; where the pages' controls lie, nothing of them is drawn or reacts.
TEST_F(WindowTest, WelcomeScreenShowsItsControlsAndNoPage) {
    ASSERT_TRUE(Launch());
    struct Row { const char* what; Area area; int minBright; };
    for (const Row& row : {Row{"title", kTitle, 60}, Row{"-", kMinimize, 8}, Row{"X", kClose, 15},
                           Row{"welcome text", kWelcomeText, 150}, Row{"install button", kInstall, 60}}) {
        EXPECT_GE(welcome_.CountBright(row.area.Rect()), row.minBright) << row.what;
    }
    // Presses where page 1's Next, the browse button, page 3's check boxes and Finish would be:
    // none of them acts (Finish would end the program, Next would start an extraction).
    for (const Area& a : {kNext, kBrowse, kShortcutBox, kForumBox, kRunBox, kFinish, kBack}) {
        Click(a);
    }
    // Once the window answers the pointer after them, every press has been handled.
    Image after = Shot();
    EXPECT_TRUE(app_.Running());
    EXPECT_EQ(TopLevelWindows(app_.Pid()).size(), 1u) << "a dialog opened";
    EXPECT_FALSE(FileExists(TempFolder() + "\\Velkor.zip"));
    ExpectSameScreen(welcome_, after, "welcome-after-presses");
    // Page 1 draws its step slider and step text where the welcome screen shows none.
    GoToPage1();
    EXPECT_GT(page1_.CountDifferentIn(welcome_, kSlider.Rect(), 8), 200);
    EXPECT_GT(page1_.CountDifferentIn(welcome_, kStepText.Rect(), 8), 100);
}

// "-" minimizes; the taskbar restores (under Wine without a window manager there is no
// taskbar, so the test sends what a taskbar button sends: WM_SYSCOMMAND SC_RESTORE); the window
// shows the same screen again, and "-" minimizes it once more.
TEST_F(WindowTest, MinimizeButtonMinimizesAndTheWindowComesBack) {
    ASSERT_TRUE(Launch());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(kMinimize);
        ASSERT_TRUE(WaitUntil([&] { return IsIconic(window_) != FALSE; }, 10000));
        PostMessageA(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
        ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window_) && IsWindowVisible(window_); }, 10000));
        // The minimized state goes first and the window moves back to its place after it (seen
        // in between: no longer minimized, still at the icon's place 0,744): the restore is over
        // once the window stands at its place again.
        WaitUntil([&] { RECT now = WindowRect(window_); return now.left == 226 && now.top == 196; }, 10000);
        RECT r = WindowRect(window_);
        EXPECT_EQ(r.left, 226);
        EXPECT_EQ(r.top, 196);
        Image back;
        WaitUntil([&] { back = CaptureWindow(window_); return back.CountDifferent(welcome_, 8) == 0; }, 10000);
        ExpectSameScreen(welcome_, back, "restored");
    }
    EXPECT_TRUE(app_.Running());
}

// Every way the user closes the window ends the process with exit code 0.
TEST_F(WindowTest, EscAltF4AndCloseButtonEndWithZero) {
    struct Row { const char* how; bool onPage1; };
    for (const Row& row : {Row{"Esc", false}, Row{"Alt+F4", false}, Row{"X", false},
                           Row{"Esc", true}, Row{"X", true}}) {
        SCOPED_TRACE(std::string(row.how) + (row.onPage1 ? " on page 1" : " on the welcome screen"));
        ASSERT_TRUE(Launch());
        if (row.onPage1) {
            GoToPage1();
            TypePath(L"D:\\x");  // Esc while typing in the path box
        } else {
            ClickAt(kDragPoint.x, kDragPoint.y);  // a press on the background activates it
        }
        ASSERT_TRUE(WaitForeground(window_)) << "the installer's window does not take the keyboard";
        std::string how = row.how;
        if (how == "Esc") PressKey(VK_ESCAPE);
        else if (how == "Alt+F4") PressKey(VK_F4, {VK_MENU});
        else Click(kClose);
        DWORD code = 99;
        ASSERT_TRUE(WaitExit(&code));
        EXPECT_EQ(code, 0u);
        app_.Kill();
    }
}

TEST_F(WindowTest, PressOnTheBackgroundDragsTheWindow) {
    ASSERT_TRUE(Launch());
    RECT before = WindowRect(window_);
    const int dx = -120, dy = 90;
    POINT from = ToScreen(window_, kDragPoint.x, kDragPoint.y);
    ASSERT_EQ(GetAncestor(WindowFromPoint(from), GA_ROOT), window_);
    DragFromTo(from, POINT{from.x + dx, from.y + dy});
    ASSERT_TRUE(WaitUntil([&] { return WindowRect(window_).left == before.left + dx; }, 10000));
    RECT after = WindowRect(window_);
    EXPECT_EQ(after.left - before.left, dx);
    EXPECT_EQ(after.top - before.top, dy);
    // The window took its picture with it.
    ExpectSameScreen(welcome_, Shot(), "dragged");
}

// "上一步" has no action: a click on it changes nothing.
TEST_F(WindowTest, BackButtonChangesNothing) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    Click(kBack);
    ExpectSameScreen(page1_, Shot(), "after-back");
    EXPECT_TRUE(app_.Running());
}

TEST_F(WindowTest, PressOnAStepSliderMovesNeitherItNorTheWindow) {
    ASSERT_TRUE(Launch());
    GoToPage1();
    RECT before = WindowRect(window_);
    for (int x : {kSlider.x + 20, kSlider.CenterX(), kSlider.x + kSlider.w - 20}) {
        POINT from = ToScreen(window_, x, kSlider.CenterY());
        DragFromTo(from, POINT{from.x + 60, from.y + 40});
    }
    Image now = Shot();  // every drag handled
    RECT after = WindowRect(window_);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(now.CountDifferentIn(page1_, kSlider.Rect(), 8), 0) << "the slider moved";
}

}  // namespace
}  // namespace e2e
