// ShapeframeEx: a panel that contains other controls; hiding it hides them all.
#include "kit.h"

namespace skin {
namespace {

// A panel whose own image is just its translucent card. DrawTree draws its children above it, cut
// at its edges, and ShownChain hides them whenever this panel is hidden. Property 10 is visible
// and 13 disabled.
class ShapeframeEx final : public Control {
public:
    ShapeframeEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {}

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        // A non-integer value is rejected before the property number is looked at.
        if (!Int(v, i)) return false;
        switch (property) {
            case 10: visible_ = i != 0; break;
            case 13: disabled_ = i != 0; break;
            // Unknown numbers return false without a Refresh.
            default: return false;
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 10: out = IntValue(visible_); return true;
            case 13: out = IntValue(disabled_); return true;
        }
        return false;
    }
    void MakeSkin() override {
        // A translucent card: a shade darker than the background, a hairline edge, a faint
        // light along its top.
        float w = float(Width()), h = float(Height());
        skins_[kNormal] = NewImage(Width(), Height());
        Graphics g = Canvas(skins_[kNormal].get());
        // The half-pixel inset puts the one-pixel stroke on pixel centres, with a corner radius of
        // 10.
        Path card = RoundRect(0.5f, 0.5f, w - 1, h - 1, 10);
        RECT box{0, 0, Width(), Height()};
        FillGradient(g.get(), card.get(), box, Rgba(12, 12, 48, 120), Rgba(6, 8, 30, 150), true);
        Stroke(g.get(), card.get(), Rgba(255, 255, 255, 34));
        // A 40-pixel band inside the edge, filled from faint white to fully transparent over rows
        // 1 to 42.
        Path top = RoundRect(1.5f, 1.5f, w - 3, 40, 9);
        FillGradient(g.get(), top.get(), RECT{0, 1, Width(), 42}, Rgba(255, 255, 255, 14), Rgba(255, 255, 255, 0), true);
    }
    void Render(gdip::GpGraphics* g) override {
        // Only copies the image MakeSkin cached; nothing is painted per frame.
        DrawImage(g, skins_[kNormal].get(), 0, 0, Width(), Height());
    }
};

}  // namespace

std::unique_ptr<Control> MakeShapeframeEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<ShapeframeEx>(w, id, def);
}

}  // namespace skin
