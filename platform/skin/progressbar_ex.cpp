// ProgressbarEx: a bar filled in proportion to its position. The position is stored limited to
// the minimum and the maximum, not only drawn so.
#include <algorithm>

#include "kit.h"

namespace skin {
namespace {

class ProgressbarEx final : public Control {
public:
    ProgressbarEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {}

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        if (!Int(v, i)) return false;
        switch (property) {
            case 8: position_ = i; break;
            case 9: minimum_ = i; break;
            case 10: maximum_ = i; break;
            case 13: visible_ = i != 0; break;
            default: return false;
        }
        position_ = std::clamp(position_, minimum_, std::max(minimum_, maximum_));
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = IntValue(position_); return true;
            case 9: out = IntValue(minimum_); return true;
            case 10: out = IntValue(maximum_); return true;
            case 13: out = IntValue(visible_); return true;
        }
        return false;
    }
    void MakeSkin() override {
        // The groove: a slim rounded channel across the middle of the box.
        skins_[kNormal] = NewImage(Width(), Height());
        Graphics g = Canvas(skins_[kNormal].get());
        Path groove = RoundRect(0.5f, Top(), Width() - 1.0f, kBar, kBar / 2);
        Fill(g.get(), groove.get(), Rgba(255, 255, 255, 34));
        Stroke(g.get(), groove.get(), Rgba(255, 255, 255, 26));
    }
    void Render(gdip::GpGraphics* g) override {
        DrawImage(g, skins_[kNormal].get(), 0, 0, Width(), Height());
        float w = float((Width() - 1) * Fraction());
        if (w < 1) return;
        if (w < kBar) w = kBar;  // a sliver still shows as a round dot
        Path fill = RoundRect(0.5f, Top(), w, kBar, kBar / 2);
        FillGradient(g, fill.get(), RECT{0, 0, Width(), 1}, kAccentA, kAccentB);
        Path shine = RoundRect(1.5f, Top() + 1, w - 2, kBar / 2 - 1, kBar / 4);
        Fill(g, shine.get(), Rgba(255, 255, 255, 40));
    }

private:
    static constexpr float kBar = 12;
    float Top() const { return (Height() - kBar) / 2; }
    // In 64 bits: a range between extreme values overflows 32.
    double Fraction() const {
        int64_t range = int64_t(maximum_) - minimum_;
        return range > 0 ? double(int64_t(position_) - minimum_) / double(range) : 0;
    }
    int32_t position_ = 0, minimum_ = 0, maximum_ = 100;
};

}  // namespace

std::unique_ptr<Control> MakeProgressbarEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<ProgressbarEx>(w, id, def);
}

}  // namespace skin
