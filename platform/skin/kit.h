// The kit's inner parts: drawing and text helpers, the control base and the layered window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdip.h"
#include "skin.h"

namespace skin {

using runtime::PropertyValue;
using runtime::Text;

// ---------------------------------------------------------------------------------------------
// GDI+ for the life of the program (gdip_startup.cpp): true once the kit's facility started it.
bool GdiplusStarted();

// ---------------------------------------------------------------------------------------------
// Drawing helpers (draw.cpp). Every image is 32-bit premultiplied ARGB.

template <typename T, auto* Free>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* p) : p_(p) {}
    Owned(Owned&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Owned& operator=(Owned&& o) noexcept { if (this != &o) { reset(); p_ = o.p_; o.p_ = nullptr; } return *this; }
    ~Owned() { reset(); }
    void reset(T* p = nullptr) { if (p_) (*Free)(p_); p_ = p; }
    T* get() const { return p_; }
    T** out() { reset(); return &p_; }
    explicit operator bool() const { return p_ != nullptr; }
private:
    T* p_ = nullptr;
};

using Image = Owned<gdip::GpImage, &gdip::GdipDisposeImage>;
using Graphics = Owned<gdip::GpGraphics, &gdip::GdipDeleteGraphics>;
using Brush = Owned<gdip::GpBrush, &gdip::GdipDeleteBrush>;
using Pen = Owned<gdip::GpPen, &gdip::GdipDeletePen>;
using Path = Owned<gdip::GpPath, &gdip::GdipDeletePath>;
using FontHandle = Owned<gdip::GpFont, &gdip::GdipDeleteFont>;
using StringFormat = Owned<gdip::GpStringFormat, &gdip::GdipDeleteStringFormat>;

using Argb = uint32_t;
constexpr Argb Rgba(int r, int g, int b, int a = 255) {
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}

// The palette: white text on deep indigo, one azure-to-violet accent.
constexpr Argb kText = Rgba(255, 255, 255, 254);
constexpr Argb kTextDim = Rgba(255, 255, 255, 120);
constexpr Argb kAccentA = Rgba(56, 160, 255);
constexpr Argb kAccentB = Rgba(112, 82, 255);

// The bytes of a width x height image; 0 when it is empty or cannot be had: one image stays
// within what GDI+'s 32-bit strides and sizes address, on every build alike.
size_t ImageBytes(int width, int height);
Image NewImage(int width, int height);  // transparent, at least 1 x 1; empty when it cannot be had
Image DecodeImage(const uint8_t* bytes, uint32_t size);  // PNG/JPEG/...; empty on failure
// Decodes a picture and hands it to draw while it is alive, without a copy; false on failure.
bool WithDecoded(const uint8_t* bytes, uint32_t size,
                 const std::function<void(gdip::GpImage*, int width, int height)>& draw);

// Premultiplied 32-bit pixels in our own memory, drawable by GDI+ and readable directly: what
// the window composes from.
class Surface {
public:
    Surface() = default;
    Surface(int width, int height);  // transparent; 0 x 0 when ImageBytes refuses the size
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return pixels_.data(); }
    uint32_t* Pixels() { return pixels_.data(); }
    gdip::GpImage* Image() const { return bitmap_.get(); }
    explicit operator bool() const { return bool(bitmap_); }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    skin::Image bitmap_;
};
// Fills a surface with the part (sx, sy, sw, sh) of a picture, each pixel the average of the
// picture's pixels under it: a clean reduction, quicker than GDI+'s filters.
bool Reduce(gdip::GpImage* picture, int sx, int sy, int sw, int sh, Surface& into);
// Source-over of a premultiplied surface onto premultiplied pixels, cut to clip.
void Blend(uint32_t* frame, int frameWidth, const RECT& clip, const Surface& s, int x, int y);
Graphics Canvas(gdip::GpImage* image);  // anti-aliased, for shapes and text; draws over what is there
void Clear(gdip::GpGraphics* g, Argb color = 0);

Path RoundRect(float x, float y, float w, float h, float r);
void Fill(gdip::GpGraphics* g, gdip::GpPath* path, Argb color);
void FillGradient(gdip::GpGraphics* g, gdip::GpPath* path, const RECT& box, Argb from, Argb to,
                  bool vertical = false);
void Stroke(gdip::GpGraphics* g, gdip::GpPath* path, Argb color, float width = 1.0f);
void FillBox(gdip::GpGraphics* g, float x, float y, float w, float h, Argb color);
void DrawImage(gdip::GpGraphics* g, gdip::GpImage* image, int x, int y, int w, int h);

// ---------------------------------------------------------------------------------------------
// Text (text.cpp).

// A font record made real: the GDI+ font for face, size and style (the face's fallback when it
// is missing), plus the effect colour.
struct TextStyle {
    FontHandle font;
    bool syntheticItalic = false;  // drawn upright, then slanted by a shear
    int gdiStyle = 0;
    float size = 12;               // the em the font was made with (a stand-in may be scaled)
    Argb effect = 0;
    float lineHeight = 0;
    float em = 12;
};
std::shared_ptr<TextStyle> MakeTextStyle(const Font& font);

// Horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 middle, 2 bottom.
void PaintText(gdip::GpGraphics* g, const TextStyle& style, const std::wstring& text, float x,
              float y, float w, float h, int horizontal, int vertical, bool wrap,
              Argb color = kText);
// Width of one character, measured once and cached per font; a space's width.
float CharWidth(const TextStyle& style, wchar_t c);
float SpaceWidth(const TextStyle& style);
// Draws a run of characters on one line with the same advances as CharWidth.
void DrawRun(gdip::GpGraphics* g, const TextStyle& style, const wchar_t* text, int count, float x,
             float y, Argb color = kText);

// ---------------------------------------------------------------------------------------------
class SkinnedWindow;

// The state images of a skin: one per state the control can be in.
enum State { kNormal, kHot, kPressed, kDisabled, kStateCount };

class Control {
public:
    Control(SkinnedWindow& window, int id, const ControlDef& def);
    virtual ~Control() = default;

    const ControlDef& Def() const { return def_; }
    int Id() const { return id_; }
    int Parent() const { return def_.parent; }
    RECT Rect() const;  // on the window
    const Surface& Own() const { const Surface* p = Ready(); return p ? *p : image_; }
    // Renders the image now if a change left it stale (a control out of sight renders when it
    // comes into sight); UI thread, under the lock.
    void RenderIfStale() { if (stale_) RenderNow(); }

    // Property access under the window's lock. False: the kind has no such property.
    bool Write(int property, const PropertyValue& value);
    bool Read(int property, PropertyValue& out) const;
    // Writes the definition's start values; once, right after the control is made.
    void ApplyStartValues();

    // The stored visible value (what the program asked for) and the one in force (what the last
    // repaint applied); drawing and hitting follow the one in force.
    bool Visible() const { return visible_; }
    bool Shown() const { return shown_; }
    void ApplyVisibility() { shown_ = visible_; }

    virtual bool Enabled() const { return !disabled_; }
    virtual bool TakesPress() const { return false; }   // buttons, boxes, sliders, edits
    virtual bool Clickable() const { return false; }    // raise click on press+release
    virtual bool Focusable() const { return false; }
    // Check boxes count the second press of a double click as a press of its own, as the
    // system's check boxes do; buttons give no click for it.
    virtual bool PressOnDoubleClick() const { return false; }

    // Input, UI thread, under the lock; x, y relative to the control.
    virtual void OnPress(int x, int y, bool shift) { (void)x; (void)y; (void)shift; }
    virtual void OnDrag(int x, int y) { (void)x; (void)y; }
    virtual void OnClick() {}
    virtual bool OnKey(UINT vk, bool ctrl, bool shift) { (void)vk; (void)ctrl; (void)shift; return false; }
    virtual bool OnChar(wchar_t c) { (void)c; return false; }
    virtual bool OnWheel(int delta) { (void)delta; return false; }
    virtual void OnFocus(bool focused) { (void)focused; }
    virtual void OnBlink() {}  // the caret's blink, while the control has the focus

    void SetState(State state);
    State CurrentState() const { return state_; }

    // Renders the control's own image from its skin and its values; marks the window dirty.
    void Refresh();
    // Ends the building: from now on every change renders the control's image anew.
    void Start() { live_ = true; Refresh(); }
    // Work begun while the window was built, finished before the window is first shown.
    virtual void Settle() {}

protected:
    virtual void Render(gdip::GpGraphics* g) = 0;
    virtual bool WriteOwn(int property, const PropertyValue& value) = 0;
    virtual bool ReadOwn(int property, PropertyValue& out) const = 0;
    virtual void MakeSkin() {}  // builds the state images for the current size
    virtual void StartValuesApplied() {}  // the start values are in
    bool Live() const { return live_; }
    // A control whose look is one ready-made surface hands it over instead of rendering.
    virtual const Surface* Ready() const { return nullptr; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    void Place(int left, int top, int width, int height);
    // The width left of the control inside its panel, which cuts what reaches beyond its edge.
    int VisibleWidth() const;
    // The image of the current state: the disabled one whenever the control is disabled.
    gdip::GpImage* SkinImage() const;
    // The control's font, made when first needed: controls out of sight cost nothing at start.
    TextStyle& Style() const;
    std::wstring Wide(const Text& text) const;

    SkinnedWindow& window_;
    const ControlDef& def_;
    Image skins_[kStateCount];
    bool visible_ = true;
    bool disabled_ = false;
    State state_ = kNormal;

private:
    int id_;
    int left_, top_, width_, height_;
    int32_t tag_ = 0, commonVisible_ = 0, commonDisabled_ = 0, pointer_ = 0;
    void RenderNow();
    bool shown_ = true;
    bool live_ = false;
    bool stale_ = true;    // the image does not show the values yet
    bool skinned_ = false; // the state images are made (for the current size)
    Surface image_;
    mutable std::shared_ptr<TextStyle> style_;
};

// Integer property helpers for the kinds.
inline bool Int(const PropertyValue& v, int32_t& out) {
    if (v.kind != PropertyValue::Int) return false;
    out = v.i;
    return true;
}
inline PropertyValue IntValue(int32_t i) { PropertyValue v; v.kind = PropertyValue::Int; v.i = i; return v; }
inline PropertyValue TextValue(const Text& t) { PropertyValue v; v.kind = PropertyValue::String; v.text = t; return v; }

// Push buttons, the title row's buttons and check boxes: a caption and Boolean properties whose
// numbers differ by kind (-1 where a kind has none). A completed click raises event 0.
class CaptionedControl : public Control {
public:
    struct Numbers {
        int caption, visible, disabled, ticked;
    };
    CaptionedControl(SkinnedWindow& window, int id, const ControlDef& def, Numbers numbers);
    bool TakesPress() const override { return true; }
    bool Clickable() const override { return true; }

protected:
    bool WriteOwn(int property, const PropertyValue& value) final;
    bool ReadOwn(int property, PropertyValue& out) const final;
    Text caption_;
    bool ticked_ = false;

private:
    bool* Flag(int property);
    Numbers numbers_;
};

// One factory per kind (each kind's own file).
std::unique_ptr<Control> MakeWindowEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeShapeframeEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeLabelEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeButtonEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeSuperbuttonEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeChoiceboxEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeSliderbarEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeProgressbarEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakeEditboxEx(SkinnedWindow&, int, const ControlDef&);
std::unique_ptr<Control> MakePictureEx(SkinnedWindow&, int, const ControlDef&);

// The edit box's command beyond properties (editbox_ex.cpp).
int32_t EditInsert(Control& control, int32_t position, const Text& text);
bool IsEditbox(const Control& control);

// The window element's drag mode (window_ex.cpp): true when a press on it moves the window.
bool WindowElementDrags(const Control& control);

// ---------------------------------------------------------------------------------------------
class SkinnedWindow final : public runtime::HostedWindow {
public:
    SkinnedWindow(const runtime::WindowTemplate& t, const WindowDef& def);
    ~SkinnedWindow() override;
    bool Create();

    HWND Handle() const override { return hwnd_; }
    void Show() override;
    bool WriteProperty(int control, int property, const PropertyValue& value) override;
    bool ReadProperty(int control, int property, PropertyValue& out) override;

    int32_t InsertText(int control, int32_t position, const Text& text);

    // For the controls (called under the lock).
    void MarkDirty();
    void Lock() { EnterCriticalSection(&lock_); }
    void Unlock() { LeaveCriticalSection(&lock_); }
    int Id() const { return id_; }
    bool IsFocused(const Control& c) const { return focus_ == c.Id(); }
    int Width() const { return def_.width; }
    int Height() const { return def_.height; }
    HWND Hwnd() const { return hwnd_; }
    Control* ControlAt(int id) const { return id >= 1 && id <= int(controls_.size()) ? controls_[id - 1].get() : nullptr; }
    const ControlDef& ControlDefOf(int id) const { return def_.controls[id - 1]; }

    // Tests and tools: the state in force and what a press at a window point would reach.
    int HitTest(int x, int y);     // control id, 0 for none
    bool ControlShown(int id);     // drawn: own visible and every panel's, as last applied
    bool Dirty();

    static void EndAll();  // the end has begun: drop every later write, stop composing

private:
    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void OnTimer();
    void Compose();
    void Present();
    void DrawTree(int parent, const RECT& clip);
public:
    bool ShownChain(const Control& c) const;   // drawn as the last repaint left it
    bool PendingChain(const Control& c) const; // drawn after the next repaint
private:
    int HitLocked(int x, int y) const;
    void SetHot(int id);
    void SetFocus(int id);
    void ApplyPositionState();
    void ArmTimer();

    const WindowDef& def_;
    int id_;
    HWND hwnd_ = nullptr;
    CRITICAL_SECTION lock_;
    std::vector<std::unique_ptr<Control>> controls_;
    int32_t positionState_ = 1;
    bool dirty_ = true;
    bool timerArmed_ = false;  // the compose timer runs
    bool armAsked_ = false;    // a worker asked the UI thread to arm it; not handled yet
    bool ended_ = false;      // destroyed or the end has begun: writes are dropped
    bool started_ = false;    // the controls render: from the first Show on
    int hot_ = 0, pressed_ = 0, focus_ = 0;
    DWORD uiThread_ = 0;
    // The frame: a premultiplied top-down DIB that GDI+ draws into and the window shows.
    HDC frameDc_ = nullptr;
    HBITMAP frameBitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    void* frameBits_ = nullptr;
    HICON icon_ = nullptr;
};

SkinnedWindow* FindSkinnedWindow(int window);

}  // namespace skin
