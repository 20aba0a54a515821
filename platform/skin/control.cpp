// What every control shares: its place, the common properties 0 to 7, its own image.
#include <algorithm>

#include "kit.h"

namespace skin {

Control::Control(SkinnedWindow& window, int id, const ControlDef& def)
    : window_(window), def_(def), id_(id), left_(def.x), top_(def.y), width_(def.width),
      height_(def.height) {
}

TextStyle& Control::Style() const {
    if (!style_) style_ = MakeTextStyle(def_.font.size ? def_.font : Font{12, kRegular, 0});
    return *style_;
}

RECT Control::Rect() const {
    // A control's place is relative to the panel that contains it. Summed in 64 bits and kept
    // within a range far beyond any screen, where sums and differences of edges fit in an int.
    int64_t x = left_, y = top_;
    for (int p = def_.parent; p;) {
        const ControlDef& pd = window_.ControlDefOf(p);
        x += window_.ControlAt(p)->left_;
        y += window_.ControlAt(p)->top_;
        p = pd.parent;
    }
    constexpr int64_t kFar = int64_t(1) << 29;
    auto edge = [&](int64_t v) { return LONG(std::clamp(v, -kFar, kFar)); };
    return RECT{edge(x), edge(y), edge(x + width_), edge(y + height_)};
}

std::wstring Control::Wide(const Text& text) const { return runtime::Widen(text); }

bool Control::Write(int property, const PropertyValue& value) {
    if (property > 7) return WriteOwn(property, value);
    int32_t v = 0;
    if (!Int(value, v)) return false;
    switch (property) {
        case 0: left_ = v; break;
        case 1: top_ = v; break;
        case 2: width_ = v > 0 ? v : 0; break;
        case 3: height_ = v > 0 ? v : 0; break;
        case 4: tag_ = v; return true;
        // The common visible and disabled values are kept but have no effect: each kind shows,
        // hides and disables itself through its own numbered properties.
        case 5: commonVisible_ = v; return true;
        case 6: commonDisabled_ = v; return true;
        case 7: pointer_ = v; return true;
    }
    if (property >= 2) skinned_ = false;
    Refresh();
    return true;
}

void Control::ApplyStartValues() {
    for (const Setting& s : def_.settings)
        if (s.property >= 0) Write(s.property, IntValue(s.value));
    StartValuesApplied();
}

bool Control::Read(int property, PropertyValue& out) const {
    if (property > 7) return ReadOwn(property, out);
    const int32_t values[] = {left_, top_, width_, height_, tag_, commonVisible_, commonDisabled_, pointer_};
    out = IntValue(values[property < 0 ? 0 : property]);
    return property >= 0;
}

void Control::SetState(State state) {
    if (state == state_) return;
    state_ = state;
    Refresh();
}

void Control::Refresh() {
    if (!live_) return;
    stale_ = true;
    // Rendered on the calling thread when it is or will be in sight; otherwise when the repaint
    // that brings it into sight composes it.
    if (window_.ShownChain(*this) || window_.PendingChain(*this)) RenderNow();
    window_.MarkDirty();
}

void Control::RenderNow() {
    if (!skinned_) {
        MakeSkin();
        skinned_ = true;
    }
    if (!image_ || image_.Width() != width_ || image_.Height() != height_) image_ = Surface(width_, height_);
    if (image_) {
        Graphics g = Canvas(image_.Image());
        Clear(g.get());
        Render(g.get());
    }
    stale_ = false;
}

void Control::Place(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

int Control::VisibleWidth() const {
    if (!def_.parent) return width_;
    RECT mine = Rect(), panel = window_.ControlAt(def_.parent)->Rect();
    int w = panel.right - mine.left;
    return w < width_ ? (w > 0 ? w : 0) : width_;
}

gdip::GpImage* Control::SkinImage() const {
    State s = Enabled() ? state_ : kDisabled;
    if (skins_[s]) return skins_[s].get();
    return skins_[kNormal].get();
}

// ---------------------------------------------------------------------------------------------

CaptionedControl::CaptionedControl(SkinnedWindow& window, int id, const ControlDef& def,
                                   Numbers numbers)
    : Control(window, id, def), numbers_(numbers) {
    if (def.text) caption_ = def.text;
}

bool* CaptionedControl::Flag(int property) {
    if (property == numbers_.visible) return &visible_;
    if (property == numbers_.disabled) return &disabled_;
    if (property == numbers_.ticked) return &ticked_;
    return nullptr;
}

bool CaptionedControl::WriteOwn(int property, const PropertyValue& v) {
    if (property == numbers_.caption) {
        if (v.kind != PropertyValue::String) return false;
        caption_ = v.text;
    } else {
        bool* flag = Flag(property);
        int32_t i = 0;
        if (!flag || !Int(v, i)) return false;
        *flag = i != 0;
    }
    Refresh();
    return true;
}

bool CaptionedControl::ReadOwn(int property, PropertyValue& out) const {
    if (property == numbers_.caption) {
        out = TextValue(caption_);
        return true;
    }
    bool* flag = const_cast<CaptionedControl*>(this)->Flag(property);
    if (!flag) return false;
    out = IntValue(*flag);
    return true;
}

}  // namespace skin
