// The installer's window definition held against its table, and the real window loaded from
// it on the welcome screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "art.h"
#include "kit.h"
#include "window/window_def.h"

namespace {

using namespace installer;
using skin::Kind;

// The template keeps its definition behind an untyped pointer. Every test reads it through this
// cast, so that pointer must hold a skin::WindowDef.
const skin::WindowDef& Definition() {
    return *static_cast<const skin::WindowDef*>(kStartWindowTemplate.definition);
}

// Counted in code-page-936 bytes, the text is 5 (a space and two double-byte characters) + 37 + 4
// + 37 + 4 + 37 + 4 = 128, which the step-text test checks.
const std::string kStep = std::string(" 首页") + std::string(37, ' ') + "目录" + std::string(37, ' ') +
                          "安装" + std::string(37, ' ') + "完成";

// One expected control: its name, its kind, its parent control number (0 for the window itself),
// its position and size, its text, and its font size and style.
struct Row {
    const char* name;
    Kind kind;
    int parent, x, y, w, h;
    std::string text;
    int size, style;
};
// The table as the window's design gives it, in definition order.
const Row kTable[] = {
    {"选择框EX5", Kind::ChoiceboxEx, 外形框EX3, 26, 257, 166, 24, " 运行Quorvane", 13, skin::kBold},
    {"选择框EX4", Kind::ChoiceboxEx, 外形框EX3, 26, 225, 166, 24, " 访问Tolvane论坛官网", 13, skin::kBold},
    {"按钮_下一步1", Kind::ButtonEx, 外形框EX3, 460, 280, 88, 32, "完成", 13, skin::kBold},
    {"选择框EX2", Kind::ChoiceboxEx, 外形框EX3, 26, 192, 166, 24, " 创建桌面快捷方式", 13, skin::kBold},
    {"标签EX7", Kind::LabelEx, 外形框EX3, -8, 99, 560, 40, "Quorvane已成功安装至您的电脑中", 19, skin::kBold},
    {"外形框EX3", Kind::ShapeframeEx, 0, 8, 48, 555, 319, "", 0, 0},
    {"滑块条EX3", Kind::SliderbarEx, 外形框EX3, 17, 24, 520, 24, "", 0, 0},
    {"标签EX3", Kind::LabelEx, 外形框EX3, 17, 48, 523, 24, kStep, 12, skin::kBold},
    {"ZIP压缩1", Kind::Component, 0, 465, 8, 32, 32, "", 0, 0},
    {"编辑框EX2", Kind::EditboxEx, 外形框EX2, 17, 88, 520, 176, "", 12, skin::kRegular},
    {"进度条EX1", Kind::ProgressbarEx, 外形框EX2, 17, 272, 520, 32, "", 0, 0},
    {"外形框EX2", Kind::ShapeframeEx, 0, 8, 48, 555, 319, "", 0, 0},
    {"滑块条EX2", Kind::SliderbarEx, 外形框EX2, 17, 24, 520, 24, "", 0, 0},
    {"标签EX6", Kind::LabelEx, 外形框EX2, 17, 48, 523, 24, kStep, 12, skin::kBold},
    {"标签EX2", Kind::LabelEx, 外形框EX1, 19, 104, 77, 24, "安装路径：", 14, skin::kBold},
    {"按钮_安装3", Kind::ButtonEx, 外形框EX1, 511, 104, 50, 25, "", 13, skin::kBold},
    {"按钮_上一步", Kind::ButtonEx, 外形框EX1, 364, 280, 88, 32, "上一步", 13, skin::kBold},
    {"按钮_下一步", Kind::ButtonEx, 外形框EX1, 459, 280, 88, 32, "下一步", 13, skin::kBold},
    {"标签EX5", Kind::LabelEx, 0, 112, 152, 352, 40, "欢迎使用Quorvane", 26, skin::kBoldItalic},
    {"滑块条EX1", Kind::SliderbarEx, 外形框EX1, 17, 24, 520, 24, "", 0, 0},
    {"编辑框EX1", Kind::EditboxEx, 外形框EX1, 97, 104, 407, 24, "D:\\Program Files", 12, skin::kRegular},
    {"标签EX1", Kind::LabelEx, 外形框EX1, 17, 48, 523, 24, kStep, 12, skin::kBold},
    {"外形框EX1", Kind::ShapeframeEx, 0, 8, 48, 555, 319, "", 0, 0},
    {"超级按钮_功能2", Kind::SuperbuttonEx, 0, 498, 8, 32, 32, "-", 26, skin::kBold},
    {"超级按钮_功能1", Kind::SuperbuttonEx, 0, 531, 8, 32, 32, "X", 18, skin::kBold},
    {"按钮_安装", Kind::ButtonEx, 0, 189, 288, 194, 56, "安装Draskel", 16, skin::kBold},
    {"zuo5", Kind::PictureEx, 0, 8, 8, 32, 32, "", 0, 0},
    {"标签EX4", Kind::LabelEx, 0, 48, 8, 296, 32, "Quorvane - 安装程序(Vc1.32)", 14, skin::kBold},
    {"图片框EX4", Kind::PictureEx, 0, 0, 0, 571, 2, "", 0, 0},
    {"图片框EX1", Kind::PictureEx, 0, 569, 0, 2, 375, "", 0, 0},
    {"图片框EX3", Kind::PictureEx, 0, 0, 0, 2, 375, "", 0, 0},
    {"图片框EX2", Kind::PictureEx, 0, 0, 373, 571, 2, "", 0, 0},
    {"窗口EX1", Kind::WindowEx, 0, 8, 8, 1198, 665, "", 0, 0},
};

// Rows are compared position by position, so kTable must keep the definition's order. Because
// control n is read at controls[n - 1] further down, the row at index i describes control number i
// + 1; for example, 选择框EX5 is control 1 and 外形框EX3 is control 6.
TEST(WindowDefinition, HoldsTheWindowAndItsControlsAsDesigned) {
    const skin::WindowDef& w = Definition();
    EXPECT_EQ(w.width, 571);
    EXPECT_EQ(w.height, 375);
    EXPECT_EQ(w.positionState, 1);
    EXPECT_STREQ(w.title, "");
    // These are ASSERT rather than EXPECT because the loop reads 33 entries from both arrays and
    // must not run past the end of either.
    ASSERT_EQ(w.controlCount, 33u);
    ASSERT_EQ(sizeof kTable / sizeof kTable[0], 33u);
    for (size_t i = 0; i < 33; ++i) {
        const skin::ControlDef& c = w.controls[i];
        const Row& r = kTable[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.parent, r.parent);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.width, r.w);
        EXPECT_EQ(c.height, r.h);
        // A null text compares as empty, which matches the rows written with "".
        EXPECT_EQ(std::string(c.text ? c.text : ""), r.text);  // byte for byte, code page 936
        EXPECT_EQ(c.font.size, r.size);
        EXPECT_EQ(c.font.style, r.style);
        // 标签EX5 is the only control with a nonzero font effect, so every other control must hold
        // 0.
        EXPECT_EQ(c.font.effect, std::string(r.name) == "标签EX5" ? 0xB9606060u : 0u);
    }
    // Picture controls point at art objects, and zuo5 must point at ProductIcon itself, compared
    // by address.
    EXPECT_EQ(w.controls[zuo5 - 1].picture, &ProductIcon);
}

TEST(WindowDefinition, StepTextIs128BytesWith37SpaceGaps) {
    // The three labels sit on different page panels, and each must hold the same 128-byte step
    // strip.
    for (int label : {标签EX1, 标签EX6, 标签EX3}) {
        std::string text = Definition().controls[label - 1].text;
        EXPECT_EQ(text.size(), 128u);
        EXPECT_EQ(text, kStep);
        // The first five bytes are the leading space and the two-character first word, so the
        // strip starts without a gap.
        EXPECT_EQ(text.substr(0, 5), " 首页");
    }
}

TEST(WindowDefinition, BindsExactlyTheEightHandlers) {
    struct Binding { int control, event; runtime::EventHandler handler; };
    const Binding expected[] = {
        {runtime::kWindowSelf, 0, runtime::HandlerThunk<&OnWindowCreated>},
        {按钮_安装, 0, runtime::HandlerThunk<&OnInstallClicked>},
        {按钮_安装3, 0, runtime::HandlerThunk<&OnBrowseClicked>},
        {按钮_下一步, 0, runtime::HandlerThunk<&OnDirectoryNextClicked>},
        {按钮_下一步1, 0, runtime::HandlerThunk<&OnFinishClicked>},
        {超级按钮_功能1, 0, runtime::HandlerThunk<&OnCloseClicked>},
        {超级按钮_功能2, 0, runtime::HandlerThunk<&OnMinimizeClicked>},
        {ZIP压缩1, 1, runtime::HandlerThunk<&OnExtractProgress>},
    };
    // This count, together with the exactly-one match checked for each of the eight pairs below,
    // rules out any extra or duplicated binding.
    ASSERT_EQ(kStartWindowTemplate.bindingCount, 8u);
    for (const Binding& e : expected) {
        int found = 0;
        for (size_t i = 0; i < kStartWindowTemplate.bindingCount; ++i) {
            const runtime::EventBinding& b = kStartWindowTemplate.bindings[i];
            // A binding is identified by its control and event numbers, and its handler is
            // compared only once that pair matches.
            if (b.control == e.control && b.event == e.event) {
                ++found;
                EXPECT_EQ(b.handler, e.handler) << "control " << e.control;
            }
        }
        EXPECT_EQ(found, 1) << "control " << e.control << " event " << e.event;
    }
}

// Property numbers are the runtime's own. The values are those read back right after the start
// window loads.
struct StartValue { int control, property, value; };
const StartValue kStartValues[] = {
    {选择框EX2, 10, 1}, {选择框EX4, 10, 1}, {选择框EX5, 10, 1},
    {滑块条EX1, 8, 1}, {滑块条EX1, 9, 0}, {滑块条EX1, 10, 1000}, {滑块条EX1, 26, 1},
    {滑块条EX2, 8, 1}, {滑块条EX3, 10, 1000}, {滑块条EX3, 26, 1},
    {进度条EX1, 8, 0}, {进度条EX1, 9, 0}, {进度条EX1, 10, 100},
    {编辑框EX1, 9, 0}, {编辑框EX1, 10, 0}, {编辑框EX2, 9, 1}, {编辑框EX2, 10, 1},
    {编辑框EX1, 11, 0}, {编辑框EX2, 13, 0},
    {标签EX5, 9, 4}, {标签EX7, 9, 4}, {标签EX1, 9, 1}, {标签EX4, 9, 1}, {标签EX5, 10, 0}, {标签EX7, 10, 1},
    {外形框EX1, 10, 0}, {外形框EX2, 10, 0}, {外形框EX3, 10, 0},
    {按钮_安装, 12, 1}, {按钮_安装, 15, 0}, {标签EX5, 15, 1}, {超级按钮_功能1, 12, 1},
    {窗口EX1, 8, 3}, {窗口EX1, 18, 0}, {窗口EX1, 19, 4},
    {runtime::kWindowSelf, 18, 1},
};

class LoadedWindow : public ::testing::Test {
protected:
    // Runs once for the whole suite. The skin facility is registered before the runtime starts and
    // the start window is loaded last, so every test in the suite, BrowseButtonEdge included,
    // shares one live window and must leave it as it found it.
    static void SetUpTestSuite() {
        runtime::RegisterFacility(skin::Facility());
        const runtime::WindowTemplate* templates[] = {&kStartWindowTemplate};
        runtime::InitializeRuntime(templates, 1);
        runtime::LoadStartWindow(kStartWindowTemplate);
    }
    // Looks the loaded window up by kStartWindow on each call.
    static skin::SkinnedWindow* Window() { return skin::FindSkinnedWindow(kStartWindow); }
    static bool Shown(int c) { return Window()->ControlShown(c); }
    // Handles what is queued until the next repaint has applied everything pending.
    static void Repaint() {
        // At most 400 rounds with a 5 ms sleep each bound the wait to about 2 s of sleeping. The
        // loop returns as soon as the window reports nothing pending.
        for (int i = 0; i < 400; ++i) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            if (!Window()->Dirty()) return;
            Sleep(5);
        }
    }
};

TEST_F(LoadedWindow, StartsWithTheDesignedValues) {
    // Each kStartValues entry is read back as an integer, while the two edit boxes' property 8 is
    // read as text below.
    for (const StartValue& v : kStartValues)
        EXPECT_EQ(runtime::ReadControlPropertyInt(kStartWindow, v.control, v.property), v.value)
            << "control " << v.control << " property " << v.property;
    EXPECT_EQ(runtime::ReadControlPropertyText(kStartWindow, 编辑框EX1, 8), "D:\\Program Files");
    EXPECT_EQ(runtime::ReadControlPropertyText(kStartWindow, 编辑框EX2, 8), "");
}

TEST_F(LoadedWindow, OpensCentredWithItsBackgroundOnTheWelcomeScreen) {
    RECT r;
    GetWindowRect(Window()->Handle(), &r);
    // The centring uses integer division: on a 1920×1080 screen, left is (1920 - 571) / 2 = 674
    // and top is (1080 - 375) / 2 = 352.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 571) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 375) / 2);
    EXPECT_EQ(r.right - r.left, 571);
    EXPECT_EQ(r.bottom - r.top, 375);
    EXPECT_TRUE(IsWindowVisible(Window()->Handle()));
    EXPECT_TRUE(GetWindowLongW(Window()->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(GetWindowLongW(Window()->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);

    runtime::PropertyValue picture;
    ASSERT_TRUE(Window()->ReadProperty(窗口EX1, 11, picture));
    // Property 11 of 窗口EX1 must point at BackgroundPicture's own bytes, compared by address, and
    // carry their full length.
    EXPECT_EQ(picture.bytes, BackgroundPicture.Bytes());
    EXPECT_EQ(picture.size, BackgroundPicture.length);

    for (int c : {标签EX4, 超级按钮_功能1, 超级按钮_功能2, zuo5, 标签EX5, 按钮_安装, 窗口EX1})
        EXPECT_TRUE(Shown(c)) << "control " << c;
    // Every page control keeps its own visible value and is still neither drawn nor hit.
    for (int c : {编辑框EX1, 按钮_下一步, 按钮_安装3, 编辑框EX2, 进度条EX1, 选择框EX2, 按钮_下一步1}) {
        EXPECT_FALSE(Shown(c)) << "control " << c;
        // The centre of each hidden control's rectangle is probed, and the hit must land on some
        // other control.
        RECT cr = Window()->ControlAt(c)->Rect();
        EXPECT_NE(Window()->HitTest((cr.left + cr.right) / 2, (cr.top + cr.bottom) / 2), c);
    }
    // The background between the title and "-" takes the press: it drags.
    EXPECT_EQ(Window()->HitTest(400, 20), 窗口EX1);
}

// The browse button reaches 6 pixels past the right edge of its page panel (563 on the window)
// and is cut there when drawn: the mouse reaches it only where it is drawn.
struct EdgePoint {
    const char* name;
    int x, y;  // on the window
    bool browse;  // the browse button takes the press (otherwise the background does: it drags)
    // Lets gtest print a failing parameter by its name.
    friend std::ostream& operator<<(std::ostream& o, const EdgePoint& r) { return o << r.name; }
};
// Built on LoadedWindow, so it probes the same shared, already loaded window.
class BrowseButtonEdge : public LoadedWindow, public ::testing::WithParamInterface<EdgePoint> {};

TEST_P(BrowseButtonEdge, IsHitOnlyWhereItIsDrawn) {
    // 外形框EX1's property 10 starts at 0. It is set to 1 for the probe and put back afterwards, and
    // each change is followed by Repaint so it is applied before the hit test and the shared
    // window returns to its start state for later tests.
    runtime::WriteControlProperty(kStartWindow, 外形框EX1, 10, 1);
    Repaint();
    const EdgePoint& p = GetParam();
    EXPECT_EQ(Window()->HitTest(p.x, p.y), p.browse ? 按钮_安装3 : 窗口EX1);
    runtime::WriteControlProperty(kStartWindow, 外形框EX1, 10, 0);
    Repaint();
}

// The button starts at panel x 511 + 8 = window x 519 and is 50 wide, so it covers columns
// 519..568. The panel covers columns 8..562, and the button's rows are 48 + 104 = 152 through 176.
// So 562 is inside both, 563..568 are cut off, 518 is left of the button and 177 is below it.
INSTANTIATE_TEST_SUITE_P(LoadedWindow, BrowseButtonEdge, ::testing::Values(
    EdgePoint{"FirstColumn", 519, 164, true},
    EdgePoint{"LastColumnInsideThePanel", 562, 164, true},
    EdgePoint{"LastColumnInsideThePanelTopRow", 562, 152, true},
    EdgePoint{"LastColumnInsideThePanelBottomRow", 562, 176, true},
    EdgePoint{"FirstColumnPastThePanel", 563, 164, false},
    EdgePoint{"LastColumnOfTheButtonsBox", 568, 164, false},
    EdgePoint{"LeftOfTheButton", 518, 164, false},
    EdgePoint{"BelowTheButton", 540, 177, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
