// The skinned-control kit: one layered window drawn with GDI+, its controls addressed through
// the run time's control properties, and the few commands that are not properties.
#pragma once

#include <cstdint>

#include "runtime.h"

namespace skin {

// Inserts text into an edit box's content at a byte position; -1 appends at the end.
// Returns the new content length in bytes, or -1 when the control is not an edit box.
int32_t InsertText(int window, int control, int32_t position, const runtime::Text& text);

// The kit as a support facility of the run time (GDI+ start-up and shut-down).
const runtime::Facility& Facility();

// ---------------------------------------------------------------------------------------------
// Window definitions: constant data, one row per control. Control ids count from 1 in row order.

enum class Kind : uint8_t {
    WindowEx,       // the skinned window element: background picture, drag
    ShapeframeEx,   // panel that contains other controls
    LabelEx,
    ButtonEx,
    SuperbuttonEx,  // small glyph button of a title row
    ChoiceboxEx,    // check box with caption
    SliderbarEx,
    ProgressbarEx,
    EditboxEx,
    PictureEx,
    Component,      // non-visual: has a design place, creates nothing
};

// The look a control's state images are drawn in.
enum class Skin : uint8_t {
    None,
    Panel,          // translucent page card
    PrimaryButton,  // the one big call to action
    Button,         // ordinary push button
    GhostButton,    // secondary push button (Back)
    FolderButton,   // captionless button showing a folder glyph
    TitleButton,    // "-" of the title row
    CloseButton,    // "X" of the title row: turns red under the mouse
    CheckBox,
    StepSlider,
    ProgressBar,
    EditBox,
    LogBox,
    BorderLine,
    Picture,        // the control's own picture, drawn fitted into its box
};

enum FontStyle : uint8_t { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

struct Font {
    uint8_t size = 0;            // em height in pixels; 0: the control draws no text
    uint8_t style = kRegular;
    uint32_t effect = 0;         // ARGB of a glow behind the text; 0: none
};

// An integer start value: property number and value. Rows list only what they set.
struct Setting {
    int16_t property = -1;
    int32_t value = 0;
};

struct ControlDef {
    const char* name;
    Kind kind;
    int parent;                  // control id of the containing panel; 0 = the window
    int16_t x, y, width, height; // relative to the parent
    const char* text;            // caption, label text or edit content; may be null
    Font font;
    Skin skin;
    Setting settings[6];
    const runtime::ByteSet* picture;  // picture boxes: the picture shown; may be null
};

struct WindowDef {
    const char* title;           // the window's title text (taskbar)
    int16_t width, height;
    int16_t designX, designY;
    int32_t positionState;       // 0 normal, 1 centred, 2 minimized, 3 maximized
    const ControlDef* controls;
    size_t controlCount;
    const runtime::ByteSet* icon;  // the window's icon (taskbar, Alt+Tab); may be null
};

// The WindowTemplate create function: builds the window hidden from template.definition
// (a WindowDef). Null on failure.
runtime::HostedWindow* CreateWindowFromTemplate(const runtime::WindowTemplate& t);

// The face every text asks for, and the faces tried when it is missing.
extern const char* const kFontFace;

}  // namespace skin
