// The kit against a small window of its own: visibility through panels and at the next
// repaint, clicks and check boxes by real input, clamping, extreme ranges and sizes, edit boxes,
// writes from a worker racing the composition, and a repaint timer the system refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kit.h"
#include "runtime.h"
#include "skin.h"

namespace {

using skin::Kind;
using skin::Skin;

// Id the template registers the test window under; every read, write and InsertText below
// addresses the window by it, and the last test checks that FindLoadedWindow no longer finds it.
constexpr int kWin = 7;
// The ids run from 1 to 10 in the same order as the rows of kControls. The third field of a row
// names one of them as its parent (0 for none), which nests the label in inner and inner in panel
// for the visibility rows.
enum : int { kButton = 1, kCheck, kEdit, kLog, kLabel, kPanel, kProgress, kSlider, kInner, kElement };

// Counts calls to the button's handler. Kit::SetUp zeroes it, and the click tests compare it after
// a Repaint has handled the queued input.
std::atomic<int> clicks{0};
void OnButton() { ++clicks; }

// The button and the log sit on the panel, and the label sits on inner, which also sits on the
// panel. The element row has an empty rect, yet HitTest returns it for a press on uncovered
// background. The progress and slider rows set the start values that Ranges::TearDown writes back,
// and the slider's 26 starts at 1.
const skin::ControlDef kControls[] = {
    {"button", Kind::ButtonEx, kPanel, 10, 10, 80, 30, "OK", {13, skin::kBold, 0}, Skin::Button, {{12, 1}}, nullptr},
    {"check", Kind::ChoiceboxEx, 0, 220, 10, 150, 24, " 选项", {13, skin::kBold, 0}, Skin::CheckBox, {{10, 1}, {14, 1}}, nullptr},
    {"edit", Kind::EditboxEx, 0, 10, 10, 200, 24, "abc", {12, 0, 0}, Skin::EditBox, {{9, 0}, {10, 0}, {21, 1}}, nullptr},
    {"log", Kind::EditboxEx, kPanel, 10, 50, 250, 90, "", {12, 0, 0}, Skin::LogBox, {{9, 1}, {10, 1}, {21, 1}}, nullptr},
    {"label", Kind::LabelEx, kInner, 5, 5, 90, 20, "标签", {12, skin::kBold, 0}, Skin::None, {{9, 1}, {15, 1}}, nullptr},
    {"panel", Kind::ShapeframeEx, 0, 10, 50, 380, 150, nullptr, {}, Skin::Panel, {{10, 1}}, nullptr},
    {"progress", Kind::ProgressbarEx, 0, 10, 210, 200, 20, nullptr, {}, Skin::ProgressBar, {{8, 0}, {9, 0}, {10, 100}, {13, 1}}, nullptr},
    {"slider", Kind::SliderbarEx, 0, 10, 240, 200, 24, nullptr, {}, Skin::StepSlider, {{8, 1}, {9, 0}, {10, 1000}, {23, 1}, {26, 1}}, nullptr},
    {"inner", Kind::ShapeframeEx, kPanel, 270, 40, 100, 100, nullptr, {}, Skin::Panel, {{10, 1}}, nullptr},
    {"element", Kind::WindowEx, 0, 0, 0, 0, 0, nullptr, {}, Skin::None, {{8, 3}, {19, 4}}, nullptr},
};
// The window is 400 by 280. PositionStateTwoMinimizesAndOneRestoresToTheCentre centres it with
// these same sizes.
const skin::WindowDef kWindow{"kit test", 400, 280, 30, 30, 1, kControls, sizeof kControls / sizeof kControls[0]};
// Binds event 0 of the button to OnButton through the runtime's thunk. It is the only handler
// here, so clicks counts nothing else.
const runtime::EventBinding kBindings[] = {{kButton, 0, runtime::HandlerThunk<&OnButton>}};
// Ties kWin to the window definition, the kit's creation function and the one binding.
// KitEnvironment::SetUp passes this to both InitializeRuntime and LoadStartWindow.
const runtime::WindowTemplate kTemplate{kWin, &kWindow, skin::CreateWindowFromTemplate, kBindings, 1};

// Looks the window up by id on every call rather than keeping a pointer, so each helper goes
// through the kit's own registry.
skin::SkinnedWindow* Window() { return skin::FindSkinnedWindow(kWin); }
HWND Hwnd() { return Window()->Handle(); }

// The same runtime entry points the installer's handlers use. The overload picks an integer or a
// text property, so a string such as "abc" must be wrapped in std::string to reach the text
// overload.
void Write(int control, int property, int32_t value) { runtime::WriteControlProperty(kWin, control, property, value); }
void Write(int control, int property, const std::string& value) { runtime::WriteControlProperty(kWin, control, property, value); }
int32_t ReadInt(int control, int property) { return runtime::ReadControlPropertyInt(kWin, control, property); }
std::string ReadText(int control, int property) { return runtime::ReadControlPropertyText(kWin, control, property); }

// Handles what is queued, the way the run time's loop does (ANSI), for at least ms.
void Pump(DWORD ms = 0) {
    // GetTickCount differences are unsigned, so the elapsed time stays right even if the count
    // wraps during a wait.
    DWORD start = GetTickCount();
    // Runs as a do-while, so Pump() with 0 ms still empties the queue once.
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Yields each round, so a worker thread and the compose timer can make progress while the
        // test waits.
        Sleep(1);
    } while (GetTickCount() - start < ms);
}
// Until the next repaint has applied everything pending.
void Repaint() {
    // Posted input is handled first, before the loop waits for the compose timer to clear Dirty.
    Pump();
    // Waits at most 200 rounds of at least 5 ms each. It does not fail when the window stays
    // dirty; tests that care check Dirty themselves.
    for (int i = 0; i < 200 && Window()->Dirty(); ++i) Pump(5);
}

// Rect is in the window's client coordinates, the same ones Post packs into lParam and HitTest
// takes.
POINT Centre(int control) {
    skin::Control* c = Window()->ControlAt(control);
    RECT r = c->Rect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
// Posting instead of sending queues the messages behind anything already posted. Nothing is
// handled until the next Pump, in the order posted.
void Post(UINT msg, POINT at, WPARAM wp = 0) { PostMessageW(Hwnd(), msg, wp, MAKELPARAM(at.x, at.y)); }
// A press and release at the same point, as two posted messages. This skips the system's input
// processing, so no double-click timing applies.
void ClickAt(POINT at) {
    Post(WM_LBUTTONDOWN, at, MK_LBUTTON);
    Post(WM_LBUTTONUP, at);
}

// Real input: the mouse moved to a window point, pressed and released.
void SendClick(POINT at) {
    // System input goes to whatever lies under the screen point, so the window must be in front
    // and uncovered. KitEnvironment brings it to the foreground once.
    POINT screen = at;
    ClientToScreen(Hwnd(), &screen);
    SetCursorPos(screen.x, screen.y);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}
// Each UTF-16 unit goes as a key down and a key up flagged KEYEVENTF_UNICODE. The system then
// delivers it as WM_CHAR whatever the keyboard layout, so 中 needs no input method.
void SendUnicode(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wScan = in[1].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
    }
}
// Goes straight to the window's queue without focus handling, so an edit box must already have
// been clicked for the character to land in it.
void Char(wchar_t c) { PostMessageW(Hwnd(), WM_CHAR, c, 0); }

// Runs once for the whole program, so every test shares one window and Kit::SetUp must undo what
// the tests change.
class KitEnvironment : public ::testing::Environment {
public:
    // The facility is registered before InitializeRuntime, and the window is loaded before
    // anything calls Hwnd(), which needs FindSkinnedWindow to succeed.
    void SetUp() override {
        runtime::RegisterFacility(skin::Facility());
        const runtime::WindowTemplate* templates[] = {&kTemplate};
        runtime::InitializeRuntime(templates, 1);
        runtime::LoadStartWindow(kTemplate);
        // SendInput-based tests need the window in the foreground, and the final Repaint leaves
        // the first composition done before any test reads Dirty.
        SetForegroundWindow(Hwnd());
        Repaint();
    }
};
// Registered during static initialisation, before RUN_ALL_TESTS; gtest owns the environment from
// then on.
const auto* env = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

// Restores the window's start state between cases.
class Kit : public ::testing::Test {
protected:
    // Visibility changes apply only at the next repaint, so the writes are followed by Repaint
    // before the test begins.
    void SetUp() override {
        Write(kPanel, 10, 1);
        Write(kInner, 10, 1);
        // Only the button's 12 is reset here. Its 15 is written back by the one test that changes
        // it.
        Write(kButton, 12, 1);
        Write(kLabel, 15, 1);
        Write(kCheck, 10, 1);
        Write(kEdit, 8, std::string("abc"));
        Write(kLog, 8, std::string());
        Repaint();
        // Zeroed after Repaint, so a click still queued by an earlier test and handled during that
        // Repaint is not counted.
        clicks = 0;
    }
};

// ---------------------------------------------------------------------------------------------

struct VisibilityRow {
    // Each field is the value written to the control's visibility property: 10 for the two panels,
    // 15 for the label.
    int panel, inner, label;  // visible values written
    bool labelShown;
};
// Test names carry the row as written, not its bytes (which differ between the two builds).
void PrintTo(const VisibilityRow& r, std::ostream* os) {
    *os << "panel " << r.panel << ", inner " << r.inner << ", label " << r.label;
}
class Visibility : public Kit, public ::testing::WithParamInterface<VisibilityRow> {};

// The label is shown only when all three values are 1. The button sits directly on the panel, so
// only the panel's value decides its hit test.
TEST_P(Visibility, ControlIsDrawnOnlyWhenItAndEveryPanelAroundItAreVisible) {
    const VisibilityRow& row = GetParam();
    Write(kPanel, 10, row.panel);
    Write(kInner, 10, row.inner);
    Write(kLabel, 15, row.label);
    Repaint();
    EXPECT_EQ(Window()->ControlShown(kLabel), row.labelShown);
    // The label's own value is untouched by its panels.
    EXPECT_EQ(ReadInt(kLabel, 15), row.label);
    // A hidden panel hides the button on it from the mouse as well.
    EXPECT_EQ(Window()->HitTest(Centre(kButton).x, Centre(kButton).y) == kButton, row.panel == 1);
}

// Covers all three visible, each one hidden alone, and both panels hidden. Test names are built
// from the digits because gtest names must be plain identifiers.
INSTANTIATE_TEST_SUITE_P(Kit, Visibility, ::testing::Values(
    VisibilityRow{1, 1, 1, true}, VisibilityRow{0, 1, 1, false}, VisibilityRow{1, 0, 1, false},
    VisibilityRow{1, 1, 0, false}, VisibilityRow{0, 0, 1, false}),
    [](const auto& info) {
        const VisibilityRow& r = info.param;
        return "Panel" + std::to_string(r.panel) + "Inner" + std::to_string(r.inner) + "Label" + std::to_string(r.label);
    });

// Right after the write, drawing and hit testing still use the state of the last repaint. Only
// Dirty shows the change is pending.
TEST_F(Kit, VisibilityChangeTakesEffectAtTheNextRepaint) {
    POINT at = Centre(kButton);
    Write(kButton, 12, 0);
    // Until the repaint the button is drawn and hit as before.
    EXPECT_TRUE(Window()->ControlShown(kButton));
    EXPECT_EQ(Window()->HitTest(at.x, at.y), kButton);
    EXPECT_TRUE(Window()->Dirty());
    Repaint();
    EXPECT_FALSE(Window()->ControlShown(kButton));
    EXPECT_EQ(Window()->HitTest(at.x, at.y), kElement);  // the background takes the press now
}

// Both mouse messages are queued before the write. Repaint's first Pump handles them while the
// last repaint still shows the button, so the press and release hit it and count once.
TEST_F(Kit, ClickQueuedBeforeTheRepaintStillReachesAButtonJustHidden) {
    ClickAt(Centre(kButton));
    Write(kButton, 12, 0);
    Repaint();
    EXPECT_EQ(clicks, 1);
    ClickAt(Centre(kButton));
    Repaint();
    EXPECT_EQ(clicks, 1);  // hidden now: no click
}

// off is 200 pixels to the right of the centre, outside the 80-pixel button. The rows cover a full
// click, a release off, a press off, and a full click while 15 is 1.
TEST_F(Kit, ClickNeedsPressAndReleaseOnTheSameEnabledButton) {
    POINT on = Centre(kButton), off{on.x + 200, on.y};
    struct Row { POINT press, release; int disabled; int clicks; };
    const Row rows[] = {{on, on, 0, 1}, {on, off, 0, 0}, {off, on, 0, 0}, {on, on, 1, 0}};
    for (const Row& row : rows) {
        clicks = 0;
        Write(kButton, 15, row.disabled);
        Post(WM_LBUTTONDOWN, row.press, MK_LBUTTON);
        Post(WM_LBUTTONUP, row.release);
        Repaint();
        EXPECT_EQ(clicks, row.clicks) << "press " << row.press.x << " release " << row.release.x
                                      << " disabled " << row.disabled;
    }
    // Re-enables the button, since Kit::SetUp does not reset its 15.
    Write(kButton, 15, 0);
}

// box is 8 pixels in from the left edge, caption is 60 pixels in; both are on the middle row of
// the 24-pixel check box.
TEST_F(Kit, CheckBoxTogglesOnRealClicksOnTheBoxAndOnItsCaption) {
    RECT r = Window()->ControlAt(kCheck)->Rect();
    POINT box{r.left + 8, (r.top + r.bottom) / 2}, caption{r.left + 60, (r.top + r.bottom) / 2};
    EXPECT_EQ(ReadInt(kCheck, 10), 1);
    SendClick(box);
    // Real input arrives through the system queue, so the test pumps for 100 ms instead of a
    // single pass.
    Pump(100);
    EXPECT_EQ(ReadInt(kCheck, 10), 0);
    Sleep(600);  // not a double click
    SendClick(caption);
    Pump(100);
    EXPECT_EQ(ReadInt(kCheck, 10), 1);
}

// Windows reports a double click as down, up, double-click, up. Both pairs of presses toggle the
// check box, taking it from 1 to 0 to 1, while the button counts the double-click press as no
// second click.
TEST_F(Kit, DoubleClickTogglesACheckBoxTwiceAndClicksAButtonOnce) {
    for (int control : {kCheck, kButton}) {
        POINT at = Centre(control);
        Post(WM_LBUTTONDOWN, at, MK_LBUTTON);
        Post(WM_LBUTTONUP, at);
        Post(WM_LBUTTONDBLCLK, at, MK_LBUTTON);
        Post(WM_LBUTTONUP, at);
    }
    Repaint();
    EXPECT_EQ(ReadInt(kCheck, 10), 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Kit, CheckBoxPressedAndReleasedElsewhereStaysAsItWas) {
    // off is 100 pixels below the centre, well outside the 24-pixel-high check box.
    POINT on = Centre(kCheck), off{on.x, on.y + 100};
    Post(WM_LBUTTONDOWN, on, MK_LBUTTON);
    Post(WM_LBUTTONUP, off);
    Repaint();
    EXPECT_EQ(ReadInt(kCheck, 10), 1);
}

// The slider starts with 26 at 1 from kControls and keeps it here. Moving the press 60 pixels
// right would move an enabled slider.
TEST_F(Kit, DisabledSliderTakesThePressAndDoesNothing) {
    Write(kSlider, 8, 333);
    RECT before;
    // Comparing the window's screen position before and after shows that the press did not fall
    // through to the background and start a drag.
    GetWindowRect(Hwnd(), &before);
    POINT at = Centre(kSlider);
    EXPECT_EQ(Window()->HitTest(at.x, at.y), kSlider);  // not the background: no drag
    ClickAt(POINT{at.x + 60, at.y});
    Repaint();
    EXPECT_EQ(ReadInt(kSlider, 8), 333);
    RECT after;
    GetWindowRect(Hwnd(), &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
}

struct ClampRow {
    int control, property;
    int32_t written, stored;
};
void PrintTo(const ClampRow& r, std::ostream* os) {
    *os << "control " << r.control << ", property " << r.property << ": " << r.written << " stored as " << r.stored;
}
class Clamping : public Kit, public ::testing::WithParamInterface<ClampRow> {};

// Reads back right after the write, without a repaint, so the clamped value is stored at write
// time.
TEST_P(Clamping, StoredValueIsLimitedToTheRange) {
    const ClampRow& row = GetParam();
    Write(row.control, row.property, row.written);
    EXPECT_EQ(ReadInt(row.control, row.property), row.stored);
    // Some property-18 rows leave the window in another position state. Writing 1 and pumping
    // returns it to the state the later cases expect.
    Write(runtime::kWindowSelf, 18, 1);  // back to normal, centred
    Pump(50);
}

// Progress clamps to 0..100 from kControls, so 101 and INT_MAX give 100 and -5 gives 0. Property
// 18 of the window keeps 0..3, so 9 gives 3 and INT_MIN gives 0.
INSTANTIATE_TEST_SUITE_P(Kit, Clamping, ::testing::Values(
    ClampRow{kProgress, 8, -5, 0}, ClampRow{kProgress, 8, 0, 0}, ClampRow{kProgress, 8, 57, 57},
    ClampRow{kProgress, 8, 100, 100}, ClampRow{kProgress, 8, 101, 100}, ClampRow{kProgress, 8, INT_MAX, 100},
    ClampRow{runtime::kWindowSelf, 18, -1, 0}, ClampRow{runtime::kWindowSelf, 18, 1, 1},
    ClampRow{runtime::kWindowSelf, 18, 9, 3}, ClampRow{runtime::kWindowSelf, 18, INT_MIN, 0}),
    [](const auto& info) {
        const ClampRow& r = info.param;
        // Negates in 64 bits, so INT_MIN becomes Minus2147483648 without overflowing int.
        std::string v = r.written < 0 ? "Minus" + std::to_string(-int64_t(r.written)) : std::to_string(r.written);
        return std::string(r.control ? "Progress" : "PositionState") + v;
    });

TEST_F(Kit, PositionStateTwoMinimizesAndOneRestoresToTheCentre) {
    Write(runtime::kWindowSelf, 18, 2);
    Pump(100);
    EXPECT_TRUE(IsIconic(Hwnd()));
    Write(runtime::kWindowSelf, 18, 1);
    Pump(100);
    EXPECT_FALSE(IsIconic(Hwnd()));
    RECT r;
    GetWindowRect(Hwnd(), &r);
    // The expected centre of the primary screen uses the 400 by 280 of kWindow. On a 1920-wide
    // screen, for example, left is (1920 - 400) / 2 = 760.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 280) / 2);
}

// ---------------------------------------------------------------------------------------------
// Edit boxes

void FocusEditAtEnd() {
    // A click 5 pixels inside the right edge puts the caret after the last character. Tests then
    // type or edit from the end.
    RECT r = Window()->ControlAt(kEdit)->Rect();
    ClickAt(POINT{r.right - 5, (r.top + r.bottom) / 2});
    Pump(30);
}

TEST_F(Kit, TypingAsciiAndDoubleByteCharactersByRealKeys) {
    FocusEditAtEnd();
    // The keys go to the focused window, so this relies on the foreground set by KitEnvironment
    // and on the click in FocusEditAtEnd.
    SendUnicode(L"中文x");
    Pump(150);
    EXPECT_EQ(ReadText(kEdit, 8), "abc中文x");
}

struct EditRow {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> input;  // WM_KEYDOWN or WM_CHAR with its value
    const char* expected;
};
void PrintTo(const EditRow& r, std::ostream* os) { *os << r.name; }
class EditKeys : public Kit, public ::testing::WithParamInterface<EditRow> {};

// The start text has four characters, two of them double-byte. Each row shows that caret moves and
// deletions step over a whole character, never half of one.
TEST_P(EditKeys, EditsByWholeCharacters) {
    Write(kEdit, 8, std::string("a中b文"));
    FocusEditAtEnd();
    // Navigation keys go as WM_KEYDOWN and editing codes as WM_CHAR (8 backspace, 1 select all, 13
    // enter), the way TranslateMessage would split them.
    for (auto [msg, value] : GetParam().input) PostMessageW(Hwnd(), msg, value, 0);
    Pump(50);
    EXPECT_EQ(ReadText(kEdit, 8), GetParam().expected) << GetParam().name;
}

// HomeThenDelete removes 'a', and Home, Right, Delete removes 中 whole to leave "ab文". Enter in a
// one-line box leaves the text unchanged.
INSTANTIATE_TEST_SUITE_P(Kit, EditKeys, ::testing::Values(
    EditRow{"BackspaceRemovesADoubleByteCharacterWhole", {{WM_CHAR, 8}}, "a中b"},
    EditRow{"TwoBackspaces", {{WM_CHAR, 8}, {WM_CHAR, 8}}, "a中"},
    EditRow{"LeftThenType", {{WM_KEYDOWN, VK_LEFT}, {WM_CHAR, L'x'}}, "a中bx文"},
    EditRow{"HomeThenDelete", {{WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_DELETE}}, "中b文"},
    EditRow{"DeleteADoubleByteCharacter", {{WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_DELETE}}, "ab文"},
    EditRow{"SelectAllAndType", {{WM_CHAR, 1}, {WM_CHAR, L'z'}}, "z"},
    EditRow{"EndThenTypeWide", {{WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_END}, {WM_CHAR, L'字'}}, "a中b文字"},
    EditRow{"EnterAddsNothingToOneLine", {{WM_CHAR, 13}}, "a中b文"}),
    [](const auto& info) { return std::string(info.param.name); });

void SetClipboardText(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(Hwnd()));
    EmptyClipboard();
    // CF_UNICODETEXT takes a moveable global block holding the text and its terminating zero, (n +
    // 1) * 2 bytes. The system owns the block once SetClipboardData succeeds, so it is not freed
    // here.
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    memcpy(GlobalLock(m), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(m);
    SetClipboardData(CF_UNICODETEXT, m);
    CloseClipboard();
}
std::wstring ClipboardText() {
    std::wstring out;
    // Returns an empty string when the clipboard is held elsewhere, which then fails the
    // comparison rather than the test run.
    if (!OpenClipboard(Hwnd())) return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        out = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

TEST_F(Kit, PasteCopyAndCutThroughTheClipboard) {
    FocusEditAtEnd();
    SetClipboardText(L"路径\r\nD:");
    Char(22);  // Ctrl+V: one line keeps no line break
    Pump(50);
    // The pasted text lands at the caret, after "abc".
    EXPECT_EQ(ReadText(kEdit, 8), "abc路径D:");
    Char(1);   // Ctrl+A
    Char(3);   // Ctrl+C
    Pump(50);
    // Ctrl+A followed by Ctrl+C copies the whole text.
    EXPECT_EQ(ClipboardText(), L"abc路径D:");
    Char(24);  // Ctrl+X
    Pump(50);
    // Cut empties the box but leaves the cut text on the clipboard.
    EXPECT_EQ(ReadText(kEdit, 8), "");
    EXPECT_EQ(ClipboardText(), L"abc路径D:");
}

TEST_F(Kit, InsertTextAppendsAtMinusOneAndKeepsCharactersWhole) {
    // Each return is the log's whole length after the insert, in the same units as the position.
    // "第一行\r\n" counts 8, so each of its characters takes two; "second\r\n" adds 8 more for 16,
    // and each single ASCII character adds one.
    EXPECT_EQ(skin::InsertText(kWin, kLog, -1, "第一行\r\n"), 8);
    EXPECT_EQ(skin::InsertText(kWin, kLog, -1, "second\r\n"), 16);
    EXPECT_EQ(ReadText(kLog, 8), "第一行\r\nsecond\r\n");
    EXPECT_EQ(skin::InsertText(kWin, kLog, 0, ">"), 17);
    // Position 2 falls inside "第": the text goes in before the whole character.
    EXPECT_EQ(skin::InsertText(kWin, kLog, 2, "|"), 18);
    EXPECT_EQ(ReadText(kLog, 8), ">|第一行\r\nsecond\r\n");
    // 999 is past the 18 the log holds, so the text is appended and the length becomes 19.
    EXPECT_EQ(skin::InsertText(kWin, kLog, 999, "!"), 19);  // past the end: appended
    EXPECT_EQ(skin::InsertText(kWin, kLabel, -1, "x"), -1);  // not an edit box
}

// Ctrl+A selects "line\r\n" and 新 replaces it. Enter (13) adds a line break in this box, unlike
// the one-line edit in EnterAddsNothingToOneLine.
TEST_F(Kit, LogBoxTakesTypedLinesAndKeepsThemUntilRewritten) {
    Write(kLog, 8, std::string("line\r\n"));
    ClickAt(Centre(kLog));
    Pump(30);
    Char(1);
    Char(L'新');
    Char(13);
    Char(L'2');
    Pump(50);
    EXPECT_EQ(ReadText(kLog, 8), "新\r\n2");
}

TEST_F(Kit, LogBoxFollowsAppendedLinesAndScrollsWithTheWheel) {
    // Thirty appended lines plus the empty line after the last break make 31. Property 30 follows
    // the end while only lines are appended.
    for (int i = 0; i < 30; ++i) skin::InsertText(kWin, kLog, -1, "行 " + std::to_string(i) + "\r\n");
    int32_t last = ReadInt(kLog, 30);
    EXPECT_GT(last, 20);  // 31 lines (the last one empty), a few in view: scrolled to the end
    RECT r = Window()->ControlAt(kLog)->Rect();
    POINT screen{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the client coordinates used by Post.
    ClientToScreen(Hwnd(), &screen);
    PostMessageW(Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    Pump(30);
    EXPECT_EQ(ReadInt(kLog, 30), last - 3);  // one notch: three lines back
    skin::InsertText(kWin, kLog, -1, "新行\r\n");
    // One more line at the end moves the view one line past where it stood before the wheel.
    EXPECT_EQ(ReadInt(kLog, 30), last + 1);  // appended: following the end again
}

TEST_F(Kit, LogBoxWrapsLongLinesAtItsWidth) {
    // The 400 w's have no line break, so any scrolling past 0 has to come from wrapping at the
    // log's 250-pixel width.
    skin::InsertText(kWin, kLog, -1, std::string(400, 'w'));
    Write(kLog, 30, 1000);  // as far down as it goes
    EXPECT_GT(ReadInt(kLog, 30), 0);  // one long line became several
    EXPECT_EQ(ReadText(kLog, 8), std::string(400, 'w'));  // wrapping changes no content
}

// ---------------------------------------------------------------------------------------------
// Ranges at the ends of 32 bits: stored, drawn and followed in proportion, never wrapped.

// The control's own image as last rendered, read under the lock.
template <typename F>
auto WithImage(int control, F read) {
    // Locks the window so the render and the read see one consistent image. The result is returned
    // after Unlock, so read must return a value rather than a reference into the surface.
    Window()->Lock();
    skin::Control* c = Window()->ControlAt(control);
    c->RenderIfStale();
    auto result = read(c->Own());
    Window()->Unlock();
    return result;
}
// Pixels are 32 bits with alpha in the top byte and red in the next.
uint32_t Alpha(uint32_t p) { return p >> 24; }
uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }

// The progress bar's fill: the last opaque column on the bar's middle row (the groove beneath
// is faint); -1 when nothing is filled.
int FilledTo(const skin::Surface& s) {
    // The middle row starts at Pixels + (Height / 2) * Width, computed in size_t so the product
    // cannot overflow int. Rows are taken as packed with no padding.
    const uint32_t* row = s.Pixels() + size_t(s.Height() / 2) * s.Width();
    int last = -1;
    for (int x = 0; x < s.Width(); ++x)
        if (Alpha(row[x]) >= 128) last = x;
    return last;
}
// The slider's thumb: the middle of the white ring on the middle row (the track and its done
// part are not white).
int ThumbAt(const skin::Surface& s) {
    // Only pixels with alpha and red both at 200 or more count as the white ring. For a ring
    // spanning columns 95 to 105, the result is 100; with no white pixel it is -1.
    const uint32_t* row = s.Pixels() + size_t(s.Height() / 2) * s.Width();
    int first = -1, last = -1;
    for (int x = 0; x < s.Width(); ++x) {
        if (Alpha(row[x]) >= 200 && Red(row[x]) >= 200) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

// stored is what reading property 8 back gives, and fraction is where along the scale the position
// should be drawn.
struct RangeRow {
    const char* name;
    int control;
    int32_t minimum, maximum, written, stored;
    double fraction;  // of the scale the position is drawn at
    friend std::ostream& operator<<(std::ostream& o, const RangeRow& r) { return o << r.name; }
};
// Puts the progress bar and the slider back to their start values.
class Ranges : public Kit {
protected:
    // Writes the minimum and maximum before the position, so the position is checked against the
    // restored range. The final 26 = 1 disables the slider again after SliderPress enabled it.
    void TearDown() override {
        for (int c : {kProgress, kSlider}) {
            Write(c, 9, 0);
            Write(c, 10, c == kProgress ? 100 : 1000);
            Write(c, 8, c == kProgress ? 0 : 1);
        }
        Write(kSlider, 26, 1);
        Repaint();
    }
};
class ExtremeRange : public Ranges, public ::testing::WithParamInterface<RangeRow> {};

// Order matters here. Writing the position before widening the range would clamp it to the old
// 0..100 or 1..1000.
TEST_P(ExtremeRange, PositionIsStoredAndDrawnInProportion) {
    const RangeRow& row = GetParam();
    Write(row.control, 9, row.minimum);
    Write(row.control, 10, row.maximum);
    Write(row.control, 8, row.written);
    Repaint();
    EXPECT_EQ(ReadInt(row.control, 8), row.stored);
    if (row.control == kProgress) {
        // The fill reaches (width - 1) x fraction, a round dot at least; nothing below 1 pixel.
        double w = (200 - 1) * row.fraction;
        int expected = w < 1 ? -1 : int(std::max(w, 12.0));
        EXPECT_NEAR(WithImage(kProgress, FilledTo), expected, 2);
    } else {
        // The thumb's centre runs from 10 to 190 on the 200 pixels of the slider.
        EXPECT_NEAR(WithImage(kSlider, ThumbAt), 10 + 180 * row.fraction, 2);
    }
}

// INT_MAX - INT_MIN is 2^32 - 1, which cannot be held in 32 bits, so these rows check the
// proportion is computed without wrapping. The progress bar keeps its minimum when the maximum is
// below it and clamps INT_MIN to -100. The slider stores INT_MIN and INT_MAX as written but draws
// them at its ends.
INSTANTIATE_TEST_SUITE_P(Kit, ExtremeRange, ::testing::Values(
    RangeRow{"ProgressWholeRangeAtZeroIsHalfFull", kProgress, INT_MIN, INT_MAX, 0, 0, 0.5},
    RangeRow{"ProgressWholeRangeAtAQuarter", kProgress, INT_MIN, INT_MAX, INT_MIN / 2, INT_MIN / 2, 0.25},
    RangeRow{"ProgressWholeRangeAtTheMinimumIsEmpty", kProgress, INT_MIN, INT_MAX, INT_MIN, INT_MIN, 0},
    RangeRow{"ProgressWholeRangeAtTheMaximumIsFull", kProgress, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 1},
    RangeRow{"ProgressFromMinusOneHalfway", kProgress, -1, INT_MAX, INT_MAX / 2, INT_MAX / 2, 0.5},
    RangeRow{"ProgressMaximumBelowMinimumKeepsTheMinimum", kProgress, INT_MAX, INT_MIN, 5, INT_MAX, 0},
    RangeRow{"ProgressWrittenFarBelowANegativeMinimum", kProgress, -100, 100, INT_MIN, -100, 0},
    RangeRow{"SliderWholeRangeAtZeroIsInTheMiddle", kSlider, INT_MIN, INT_MAX, 0, 0, 0.5},
    RangeRow{"SliderWholeRangeAtTheMinimum", kSlider, INT_MIN, INT_MAX, INT_MIN, INT_MIN, 0},
    RangeRow{"SliderWholeRangeAtTheMaximum", kSlider, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 1},
    RangeRow{"SliderFromMinusOneHalfway", kSlider, -1, INT_MAX, INT_MAX / 2, INT_MAX / 2, 0.5},
    RangeRow{"SliderFarBelowAMinimumOfOneIsAtTheStart", kSlider, 1, 1000, INT_MIN, INT_MIN, 0},
    RangeRow{"SliderFarAboveAMinimumOfMinusOneIsAtTheEnd", kSlider, -1, 1000, INT_MAX, INT_MAX, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct PressRow {
    const char* name;
    int32_t minimum, maximum;
    int x;             // pressed, relative to the slider (200 wide; its scale runs from 10 to 190)
    int32_t position;  // where the slider goes
    friend std::ostream& operator<<(std::ostream& o, const PressRow& r) { return o << r.name; }
};
class SliderPress : public Ranges, public ::testing::WithParamInterface<PressRow> {};

// Writes 0 to 26 so that the press moves the slider, unlike the start state used by
// DisabledSliderTakesThePressAndDoesNothing.
TEST_P(SliderPress, EnabledSliderGoesToThePressedPlaceOfItsRange) {
    const PressRow& row = GetParam();
    Write(kSlider, 26, 0);
    Write(kSlider, 9, row.minimum);
    Write(kSlider, 10, row.maximum);
    RECT r = Window()->ControlAt(kSlider)->Rect();
    ClickAt(POINT{r.left + row.x, (r.top + r.bottom) / 2});
    Repaint();
    EXPECT_EQ(ReadInt(kSlider, 8), row.position);
}

// x = 100 is halfway along 10..190, giving 0 on the whole 32-bit range and 500 on 0..1000. Presses
// before 10 or after 190 stop at the ends.
INSTANTIATE_TEST_SUITE_P(Kit, SliderPress, ::testing::Values(
    PressRow{"WholeRangeAtTheStart", INT_MIN, INT_MAX, 10, INT_MIN},
    PressRow{"WholeRangeBeforeTheStart", INT_MIN, INT_MAX, 2, INT_MIN},
    PressRow{"WholeRangeInTheMiddle", INT_MIN, INT_MAX, 100, 0},
    PressRow{"WholeRangeAtTheEnd", INT_MIN, INT_MAX, 190, INT_MAX},
    PressRow{"WholeRangePastTheEnd", INT_MIN, INT_MAX, 198, INT_MAX},
    PressRow{"FromMinusOneAtTheEnd", -1, INT_MAX, 190, INT_MAX},
    PressRow{"StepScaleInTheMiddle", 0, 1000, 100, 500},
    PressRow{"StepScaleAtTheEnd", 0, 1000, 190, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Image sizes: counted in 64 bits, and what cannot be had is refused rather than wrapped into a
// small buffer behind large dimensions (as 65536 x 65537 x 4 bytes would on the 32-bit build).

struct SizeRow {
    const char* name;
    int width, height;
    size_t bytes;  // 0: refused
    friend std::ostream& operator<<(std::ostream& o, const SizeRow& r) { return o << r.name; }
};
class ImageSize : public Kit, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(ImageSize, BytesAreCountedOrTheSizeIsRefused) {
    const SizeRow& row = GetParam();
    EXPECT_EQ(skin::ImageBytes(row.width, row.height), row.bytes);
    // Surfaces over 16 MiB are skipped, so only the two-gigabyte row is not built.
    if (row.bytes > (size_t(1) << 24)) return;  // allowed, but too large to make here
    skin::Surface surface(row.width, row.height);
    EXPECT_EQ(bool(surface), row.bytes != 0);
    // A refused surface reports zero width or height, so its byte count is 0, matching bytes.
    EXPECT_EQ(size_t(surface.Width()) * size_t(surface.Height()) * 4, row.bytes);
    if (row.width > 0 && row.height > 0) {
        EXPECT_EQ(bool(skin::NewImage(row.width, row.height)), row.bytes != 0);
    }
}

// 571 * 375 * 4 = 856500. 23170² * 4 = 2147395600 fits under 2^31, while 23171² * 4 = 2147580964
// does not. 65536 * 65537 * 4 wraps to 262144 in 32 bits, and (1 << 29) * 4 = 2^31 overflows a
// signed 32-bit row size.
INSTANTIATE_TEST_SUITE_P(Kit, ImageSize, ::testing::Values(
    SizeRow{"TheWindow", 571, 375, 856500},
    SizeRow{"OnePixel", 1, 1, 4},
    SizeRow{"NoWidth", 0, 5, 0},
    SizeRow{"NegativeHeight", 5, -1, 0},
    SizeRow{"LargestSquareUnderTwoGigabytes", 23170, 23170, 2147395600},
    SizeRow{"SquareJustOverTwoGigabytes", 23171, 23171, 0},
    SizeRow{"PixelCountWrapsIn32Bits", 65536, 65537, 0},
    SizeRow{"RowBytesOverflow32Bits", 1 << 29, 1, 0},
    SizeRow{"LargestIntegers", INT_MAX, INT_MAX, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct GrowRow {
    const char* name;
    int32_t width, height;
    friend std::ostream& operator<<(std::ostream& o, const GrowRow& r) { return o << r.name; }
};
class OversizedControl : public Kit, public ::testing::WithParamInterface<GrowRow> {};

// Properties 2 and 3 take the progress bar's width and height. The test writes back 200 and 20,
// the sizes from kControls.
TEST_P(OversizedControl, DrawsNothingAndTheWindowGoesOnComposing) {
    const GrowRow& row = GetParam();
    Write(kProgress, 2, row.width);
    Write(kProgress, 3, row.height);
    Repaint();
    // Dirty is clear even though the control could not be drawn, so the window finishes composing
    // instead of retrying it on every tick.
    EXPECT_FALSE(Window()->Dirty());
    EXPECT_EQ(WithImage(kProgress, [](const skin::Surface& s) { return s.Width(); }), 0);
    Write(kProgress, 2, 200);
    Write(kProgress, 3, 20);
    Repaint();
    EXPECT_FALSE(Window()->Dirty());
    EXPECT_EQ(WithImage(kProgress, [](const skin::Surface& s) { return s.Width() * s.Height(); }), 200 * 20);
}

INSTANTIATE_TEST_SUITE_P(Kit, OversizedControl, ::testing::Values(
    GrowRow{"PixelCountWrapsIn32Bits", 65536, 65537},
    GrowRow{"RowBytesOverflow32Bits", 1 << 29, 1},
    GrowRow{"LargestIntegers", INT_MAX, INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST_F(Kit, WorkerWritesRaceTheCompositionAndTheLastValueWins) {
    constexpr int kWrites = 3000;
    // Pumping keeps the UI thread composing while the worker writes, so reads and writes of each
    // control overlap with drawing.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= kWrites; ++i) {
            Write(kProgress, 8, i % 101);
            Write(kLabel, 8, std::string("第") + std::to_string(i));
            Write(kInner, 10, i % 2);
            if (i % 10 == 0) skin::InsertText(kWin, kLog, -1, "行\r\n");
        }
        done = true;
    });
    // The UI thread keeps composing meanwhile.
    while (!done) Pump(5);
    worker.join();
    Repaint();
    // With 3000 writes, the last values are 3000 % 101 = 71, "第3000" and 3000 % 2 = 0. The last
    // value means inner ends up hidden.
    EXPECT_EQ(ReadInt(kProgress, 8), kWrites % 101);
    EXPECT_EQ(ReadText(kLabel, 8), "第" + std::to_string(kWrites));
    EXPECT_EQ(ReadInt(kInner, 10), kWrites % 2);
    // One line in every ten gives 300 lines of "行\r\n", four units each, for 1200.
    EXPECT_EQ(ReadText(kLog, 8).size(), size_t(kWrites / 10 * 4));
    EXPECT_EQ(Window()->ControlShown(kInner), kWrites % 2 == 1);
}

// ---------------------------------------------------------------------------------------------
// A repaint timer the system refuses. The kit calls user32 through this program's import table;
// pointing two of its entries elsewhere lets the system refuse a timer on demand.

// Points this program's import of a user32 function at another one for the life of the object.
class ImportPatch {
public:
    // Walks this program's own PE image from the DOS header's e_lfanew to the import directory,
    // then through the descriptors until one with a zero Name. Only user32.dll is searched.
    ImportPatch(const char* function, void* with) {
        auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
        for (; d->Name && !slot_; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "user32.dll") != 0) continue;
            // OriginalFirstThunk lists the imported names, and FirstThunk is the parallel table of
            // addresses the calls go through, so the matching index in slots is the entry to swap.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData && !slot_; ++names, ++slots) {
                // Imports by ordinal carry no name to compare, so they are skipped.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) slot_ = &slots->u1.Function;
            }
        }
        // When the name is not found, slot_ stays null. Nothing is changed, and operator bool
        // reports the failure.
        if (slot_) original_ = Swap(reinterpret_cast<Slot>(with));
    }
    ~ImportPatch() {
        // Puts the saved address back. Both patches in a test are destroyed before the next test
        // runs.
        if (slot_) Swap(original_);
    }
    explicit operator bool() const { return slot_ != nullptr; }
    template <typename F>
    F Original() const { return reinterpret_cast<F>(original_); }

private:
    using Slot = std::remove_reference_t<decltype(IMAGE_THUNK_DATA{}.u1.Function)>;
    Slot Swap(Slot with) {
        DWORD old;
        // The address table may sit in a read-only page, so it is made writable only for the one
        // store and then given its old protection back.
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
        Slot previous = *slot_;
        *slot_ = with;
        VirtualProtect(slot_, sizeof *slot_, old, &old);
        return previous;
    }
    Slot* slot_ = nullptr;
    Slot original_ = 0;
};

// The timer id the tests treat as the window's compose timer; IdleWindowStopsItsTimer kills the
// same id directly.
constexpr UINT_PTR kComposeTimer = 1;
// Atomic because a worker thread's write may reach SetTimer while the UI thread reads these.
std::atomic<int> timersToRefuse{0}, composeTimerStops{0};
decltype(&SetTimer) realSetTimer;
decltype(&KillTimer) realKillTimer;

// Refuses only this window's compose timer, and only as many times as timersToRefuse allows. Every
// other call passes through to the saved address.
UINT_PTR WINAPI RefusingSetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    if (hwnd == Hwnd() && id == kComposeTimer && timersToRefuse > 0) {
        --timersToRefuse;
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return 0;
    }
    return realSetTimer(hwnd, id, ms, proc);
}
// Counts each stop of the compose timer and still stops it.
BOOL WINAPI CountingKillTimer(HWND hwnd, UINT_PTR id) {
    if (hwnd == Hwnd() && id == kComposeTimer) ++composeTimerStops;
    return realKillTimer(hwnd, id);
}

struct RefusalRow {
    const char* name;
    bool fromWorker;  // the writes come from a worker thread, as the progress handler's do
    friend std::ostream& operator<<(std::ostream& o, const RefusalRow& r) { return o << r.name; }
};
class RefusedTimer : public Kit, public ::testing::WithParamInterface<RefusalRow> {};

// The worker variant joins right away, so each write still finishes before the next step and only
// the calling thread differs.
TEST_P(RefusedTimer, TheNextChangeAsksForTheRepaintAgain) {
    ImportPatch setTimer("SetTimer", reinterpret_cast<void*>(&RefusingSetTimer));
    ImportPatch killTimer("KillTimer", reinterpret_cast<void*>(&CountingKillTimer));
    ASSERT_TRUE(setTimer && killTimer);
    realSetTimer = setTimer.Original<decltype(&SetTimer)>();
    realKillTimer = killTimer.Original<decltype(&KillTimer)>();
    auto write = [&](int32_t value) {
        if (!GetParam().fromWorker) return Write(kProgress, 8, value);
        std::thread([value] { Write(kProgress, 8, value); }).join();
    };

    // Composed, then idle: the compose timer stops and the next change has to arm it anew.
    composeTimerStops = 0;
    write(5);
    // Waits for the timer to be stopped once, so the next write has to arm it again.
    for (int i = 0; i < 2000 && composeTimerStops == 0; ++i) Pump(5);
    ASSERT_GT(composeTimerStops, 0);

    timersToRefuse = 1;
    // This write's request for the timer is the one refused. The loop waits until the refusal has
    // been used up.
    write(10);
    for (int i = 0; i < 2000 && timersToRefuse > 0; ++i) Pump(5);
    ASSERT_EQ(timersToRefuse, 0);  // the kit asked for the timer and was refused
    Pump(50);
    EXPECT_TRUE(Window()->Dirty());  // nothing composes without a timer

    // A later change, with the timer no longer refused, must ask for it again. Otherwise Repaint
    // would give up with Dirty still set.
    write(20);
    Repaint();
    EXPECT_FALSE(Window()->Dirty());
    EXPECT_EQ(ReadInt(kProgress, 8), 20);
}

INSTANTIATE_TEST_SUITE_P(Kit, RefusedTimer, ::testing::Values(
    RefusalRow{"WritesOnTheUiThread", false}, RefusalRow{"WritesFromAWorker", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kit, IdleWindowStopsItsTimer) {
    // After this write and its repaint, nothing else is pending.
    Write(kProgress, 8, 42);
    Repaint();
    Pump(60);  // one more tick finds nothing to do and stops the timer
    EXPECT_FALSE(Window()->Dirty());
    // KillTimer returns FALSE when the window has no timer with that id.
    EXPECT_FALSE(KillTimer(Hwnd(), 1));  // already stopped
}

// Last: the window is gone afterwards.
TEST_F(Kit, ZzEscapeClosesTheWindowAndLaterWorkerWritesAreDropped) {
    // Escape posted as a key press closes the window, after which the runtime no longer finds
    // kWin.
    PostMessageW(Hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    Pump(100);
    EXPECT_EQ(runtime::FindLoadedWindow(kWin), nullptr);
    // Writes and inserts by id after the window is gone must return without effect. Passing needs
    // only that the worker finishes.
    std::thread worker([] {
        for (int i = 0; i < 100; ++i) {
            runtime::WriteControlProperty(kWin, kProgress, 8, i);
            skin::InsertText(kWin, kLog, -1, "late\r\n");
        }
    });
    worker.join();
    SUCCEED();  // no error box, no crash
}

}  // namespace
