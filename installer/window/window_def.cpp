// The installer's one window: 571 x 375, its 33 controls in definition order (the first row
// lies on top, the last, the skinned window element, at the bottom), and the eight event
// bindings. Places are relative to what the control is placed on.
#include "window_def.h"

#include "art.h"
#include "skin.h"

namespace installer {
namespace {

using skin::Kind;
using skin::Skin;
using runtime::kWindowSelf;

// The step names under each page's step slider, 37 spaces apart: 128 bytes.
#define QV_37_SPACES "                                     "
// The bytes are counted in the execution charset. In code page 936 each of the eight Chinese
// characters takes 2 bytes, so the text is 1 + 16 + 3 × 37 = 128 bytes.
constexpr char kStepText[] = " 首页" QV_37_SPACES "目录" QV_37_SPACES "安装" QV_37_SPACES "完成";
// In UTF-8 the same characters take 3 bytes each, which gives 1 + 24 + 111 = 136 bytes. This
// assert therefore stops a build that was not compiled with the GBK execution charset.
static_assert(sizeof kStepText - 1 == 128, "the step text is 128 bytes in code page 936");

// A value-initialized font, for the rows that show no text.
constexpr skin::Font kNone{};
// The third field is 0, so there is no glow. Compare kWelcome, where it carries the glow colour
// and alpha.
constexpr skin::Font Regular(uint8_t px) { return {px, skin::kRegular, 0}; }
constexpr skin::Font Bold(uint8_t px) { return {px, skin::kBold, 0}; }
// The welcome text: bold italic with a mid-grey glow (96, 96, 96 at alpha 185).
constexpr skin::Font kWelcome{26, skin::kBoldItalic, 0xB9606060};

// Start values by kind (property, value).
#define CHECKED        {{10, 1}, {14, 1}}
// The install handler writes 0 to property 12 of 按钮_安装 to take the button away, so the 1 here is
// its shown state.
#define BUTTON         {{12, 1}, {15, 0}}
// Every page panel starts with property 10 at 0. The install handler writes 1 to property 10 of
// 外形框EX1, which brings up page 1.
#define PANEL_HIDDEN   {{10, 0}, {13, 0}}
// The same values are used for the slider on each of the three pages. The install handler moves
// page 1's slider by writing 333 to property 8, against the 1000 held here in property 10.
#define STEP_SLIDER    {{8, 1}, {9, 0}, {10, 1000}, {23, 1}, {26, 1}}
// This differs from LABEL_CENTRE only in property 9 (1 against 4).
#define LABEL_LEFT     {{9, 1}, {10, 1}, {15, 1}, {21, 0}}
#define LABEL_CENTRE   {{9, 4}, {10, 1}, {15, 1}, {21, 0}}
// These are the centred label values with property 10 at 0. Only the welcome label 标签EX5 uses
// them, and the install handler writes 0 to its property 15 when page 1 opens.
#define WELCOME        {{9, 4}, {10, 0}, {15, 1}, {21, 0}}
// The path box and the log box differ only in properties 9 and 10.
#define PATH_BOX       {{9, 0}, {10, 0}, {11, 0}, {13, 0}, {21, 1}, {26, 0}}
#define LOG_BOX        {{9, 1}, {10, 1}, {11, 0}, {13, 0}, {21, 1}, {26, 0}}
#define PROGRESS       {{8, 0}, {9, 0}, {10, 100}, {13, 1}}
#define PICTURE        {{10, 1}}
// These values are for the skinned window element. Its property 11 receives the background picture
// in the Created handler.
#define ELEMENT        {{8, 3}, {18, 0}, {19, 4}}
// Only the ZIP component row uses this. It has no start values.
#define NONE           {}

// Row n is control id n + 1, so rows must stay in the same order as the Control enum. Each page's
// controls come before their panel, so they lie above it. The three panels share place 8, 48 and
// size 555 × 319, and all start hidden, so the shown panel decides the page. The last column is a
// picture and is set only for zuo5.
const skin::ControlDef kControls[] = {
// name             kind                 placed on   x    y    w     h    text                               font          skin                start values
{"选择框EX5",       Kind::ChoiceboxEx,   外形框EX3,  26, 257, 166,   24, " 运行Quorvane",                  Bold(13),     Skin::CheckBox,      CHECKED,      nullptr},
{"选择框EX4",       Kind::ChoiceboxEx,   外形框EX3,  26, 225, 166,   24, " 访问Tolvane论坛官网",           Bold(13),     Skin::CheckBox,      CHECKED,      nullptr},
{"按钮_下一步1",    Kind::ButtonEx,      外形框EX3, 460, 280,  88,   32, "完成",                            Bold(13),     Skin::Button,        BUTTON,       nullptr},
{"选择框EX2",       Kind::ChoiceboxEx,   外形框EX3,  26, 192, 166,   24, " 创建桌面快捷方式",              Bold(13),     Skin::CheckBox,      CHECKED,      nullptr},
{"标签EX7",         Kind::LabelEx,       外形框EX3,  -8,  99, 560,   40, "Quorvane已成功安装至您的电脑中",  Bold(19),     Skin::None,          LABEL_CENTRE, nullptr},
{"外形框EX3",       Kind::ShapeframeEx,  kWindowSelf, 8,  48, 555,  319, nullptr,                           kNone,        Skin::Panel,         PANEL_HIDDEN, nullptr},
{"滑块条EX3",       Kind::SliderbarEx,   外形框EX3,  17,  24, 520,   24, nullptr,                           kNone,        Skin::StepSlider,    STEP_SLIDER,  nullptr},
{"标签EX3",         Kind::LabelEx,       外形框EX3,  17,  48, 523,   24, kStepText,                         Bold(12),     Skin::None,          LABEL_LEFT,   nullptr},
{"ZIP压缩1",        Kind::Component,     kWindowSelf, 465, 8,  32,   32, nullptr,                           kNone,        Skin::None,          NONE,         nullptr},
{"编辑框EX2",       Kind::EditboxEx,     外形框EX2,  17,  88, 520,  176, "",                                Regular(12),  Skin::LogBox,        LOG_BOX,      nullptr},
{"进度条EX1",       Kind::ProgressbarEx, 外形框EX2,  17, 272, 520,   32, nullptr,                           kNone,        Skin::ProgressBar,   PROGRESS,     nullptr},
{"外形框EX2",       Kind::ShapeframeEx,  kWindowSelf, 8,  48, 555,  319, nullptr,                           kNone,        Skin::Panel,         PANEL_HIDDEN, nullptr},
{"滑块条EX2",       Kind::SliderbarEx,   外形框EX2,  17,  24, 520,   24, nullptr,                           kNone,        Skin::StepSlider,    STEP_SLIDER,  nullptr},
{"标签EX6",         Kind::LabelEx,       外形框EX2,  17,  48, 523,   24, kStepText,                         Bold(12),     Skin::None,          LABEL_LEFT,   nullptr},
{"标签EX2",         Kind::LabelEx,       外形框EX1,  19, 104,  77,   24, "安装路径：",                      Bold(14),     Skin::None,          LABEL_LEFT,   nullptr},
{"按钮_安装3",      Kind::ButtonEx,      外形框EX1, 511, 104,  50,   25, "",                                Bold(13),     Skin::FolderButton,  BUTTON,       nullptr},
{"按钮_上一步",     Kind::ButtonEx,      外形框EX1, 364, 280,  88,   32, "上一步",                          Bold(13),     Skin::GhostButton,   BUTTON,       nullptr},
{"按钮_下一步",     Kind::ButtonEx,      外形框EX1, 459, 280,  88,   32, "下一步",                          Bold(13),     Skin::Button,        BUTTON,       nullptr},
{"标签EX5",         Kind::LabelEx,       kWindowSelf, 112, 152, 352, 40, "欢迎使用Quorvane",                kWelcome,     Skin::None,          WELCOME,      nullptr},
{"滑块条EX1",       Kind::SliderbarEx,   外形框EX1,  17,  24, 520,   24, nullptr,                           kNone,        Skin::StepSlider,    STEP_SLIDER,  nullptr},
{"编辑框EX1",       Kind::EditboxEx,     外形框EX1,  97, 104, 407,   24, "D:\\Program Files",               Regular(12),  Skin::EditBox,       PATH_BOX,     nullptr},
{"标签EX1",         Kind::LabelEx,       外形框EX1,  17,  48, 523,   24, kStepText,                         Bold(12),     Skin::None,          LABEL_LEFT,   nullptr},
{"外形框EX1",       Kind::ShapeframeEx,  kWindowSelf, 8,  48, 555,  319, nullptr,                           kNone,        Skin::Panel,         PANEL_HIDDEN, nullptr},
{"超级按钮_功能2",  Kind::SuperbuttonEx, kWindowSelf, 498, 8,  32,   32, "-",                               Bold(26),     Skin::TitleButton,   BUTTON,       nullptr},
{"超级按钮_功能1",  Kind::SuperbuttonEx, kWindowSelf, 531, 8,  32,   32, "X",                               Bold(18),     Skin::CloseButton,   BUTTON,       nullptr},
{"按钮_安装",       Kind::ButtonEx,      kWindowSelf, 189, 288, 194, 56, "安装Draskel",                     Bold(16),     Skin::PrimaryButton, BUTTON,       nullptr},
{"zuo5",            Kind::PictureEx,     kWindowSelf, 8,   8,  32,   32, nullptr,                           kNone,        Skin::Picture,       PICTURE,      &ProductIcon},
{"标签EX4",         Kind::LabelEx,       kWindowSelf, 48,  8, 296,   32, "Quorvane - 安装程序(Vc1.32)",     Bold(14),     Skin::None,          LABEL_LEFT,   nullptr},
{"图片框EX4",       Kind::PictureEx,     kWindowSelf, 0,   0, 571,    2, nullptr,                           kNone,        Skin::BorderLine,    PICTURE,      nullptr},
{"图片框EX1",       Kind::PictureEx,     kWindowSelf, 569, 0,   2,  375, nullptr,                           kNone,        Skin::BorderLine,    PICTURE,      nullptr},
{"图片框EX3",       Kind::PictureEx,     kWindowSelf, 0,   0,   2,  375, nullptr,                           kNone,        Skin::BorderLine,    PICTURE,      nullptr},
{"图片框EX2",       Kind::PictureEx,     kWindowSelf, 0, 373, 571,    2, nullptr,                           kNone,        Skin::BorderLine,    PICTURE,      nullptr},
{"窗口EX1",         Kind::WindowEx,      kWindowSelf, 8,   8, 1198, 665, nullptr,                           kNone,        Skin::None,          ELEMENT,      nullptr},
};
// kControlCount equals 窗口EX1, the 33rd id counting from 1, so the table needs exactly 33 rows. A
// new control needs both a row and an enum entry at the same position.
static_assert(sizeof kControls / sizeof kControls[0] == kControlCount, "one row per control id");

// Title text empty; design place 50, 50 (unused: position state 1 centres the window); the
// product icon on the taskbar button.
const skin::WindowDef kWindow{"", 571, 375, 50, 50, 1, kControls, kControlCount, &ProductIcon};

using runtime::HandlerThunk;
// Each row gives a control id, an event number and a thunk that adapts the handler. Event 0 is
// used for clicks and for the window's Created event. The ZIP component's event 1 reaches
// OnExtractProgress with a percent. Controls without a row, such as the check boxes, get no
// handler.
const runtime::EventBinding kBindings[] = {
    {kWindowSelf,     0, HandlerThunk<&OnWindowCreated>},
    {按钮_安装,       0, HandlerThunk<&OnInstallClicked>},
    {按钮_安装3,      0, HandlerThunk<&OnBrowseClicked>},
    {按钮_下一步,     0, HandlerThunk<&OnDirectoryNextClicked>},
    {按钮_下一步1,    0, HandlerThunk<&OnFinishClicked>},
    {超级按钮_功能1,  0, HandlerThunk<&OnCloseClicked>},
    {超级按钮_功能2,  0, HandlerThunk<&OnMinimizeClicked>},
    {ZIP压缩1,        1, HandlerThunk<&OnExtractProgress>},
};

}  // namespace

// This joins window id 1, the definition, the skin's creation function and the bindings. The
// binding count comes from the array, so it is 8 here. ProgramEntry passes this template to
// InitializeRuntime and then to LoadStartWindow.
const runtime::WindowTemplate kStartWindowTemplate{
    kStartWindow, &kWindow, skin::CreateWindowFromTemplate, kBindings,
    sizeof kBindings / sizeof kBindings[0]};

}  // namespace installer
