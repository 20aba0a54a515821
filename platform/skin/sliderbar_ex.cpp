// SliderbarEx: a slider on a scale from minimum to maximum. Enabled, it follows presses and
// drags; disabled, it takes presses and does nothing (a display, like the step sliders).
#include <algorithm>

#include "kit.h"

namespace skin {
namespace {

constexpr int kThumb = 16;

class SliderbarEx final : public Control {
public:
    SliderbarEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {}
    bool TakesPress() const override { return true; }
    void OnPress(int x, int, bool) override { Follow(x); }
    void OnDrag(int x, int) override { Follow(x); }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        if (!Int(v, i)) return false;
        switch (property) {
            case 8: position_ = i; break;
            case 9: minimum_ = i; break;
            case 10: maximum_ = i; break;
            case 23: visible_ = i != 0; break;
            case 26: disabled_ = i != 0; break;
            default: return false;
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = IntValue(position_); return true;
            case 9: out = IntValue(minimum_); return true;
            case 10: out = IntValue(maximum_); return true;
            case 23: out = IntValue(visible_); return true;
            case 26: out = IntValue(disabled_); return true;
        }
        return false;
    }
    // The state images are the thumb's; the track is drawn to the position.
    void MakeSkin() override {
        for (int s = 0; s < kStateCount; ++s) {
            skins_[s] = NewImage(kThumb + 8, kThumb + 8);
            Graphics g = Canvas(skins_[s].get());
            float c = (kThumb + 8) / 2.0f;
            if (s != kDisabled) {
                Path glow = RoundRect(c - 11, c - 11, 22, 22, 11);
                Fill(g.get(), glow.get(), s == kNormal ? Rgba(86, 120, 255, 60) : Rgba(120, 150, 255, 100));
            }
            Path ring = RoundRect(c - kThumb / 2.0f, c - kThumb / 2.0f, kThumb, kThumb, kThumb / 2.0f);
            Fill(g.get(), ring.get(), Rgba(255, 255, 255, 250));
            Path dot = RoundRect(c - 4, c - 4, 8, 8, 4);
            FillGradient(g.get(), dot.get(), RECT{int(c) - 4, int(c) - 4, int(c) + 4, int(c) + 4}, kAccentA, kAccentB);
        }
    }
    void Render(gdip::GpGraphics* g) override {
        float left = kThumb / 2.0f + 2, right = Width() - kThumb / 2.0f - 2, mid = Height() / 2.0f;
        float at = left + (right - left) * Fraction();
        Path track = RoundRect(left - 2, mid - 2, right - left + 4, 4, 2);
        Fill(g, track.get(), Rgba(255, 255, 255, 46));
        if (at > left) {
            Path done = RoundRect(left - 2, mid - 2, at - left + 4, 4, 2);
            FillGradient(g, done.get(), RECT{int(left), 0, int(right), 1}, kAccentA, kAccentB);
        }
        int half = (kThumb + 8) / 2;
        DrawImage(g, SkinImage(), int(at + 0.5f) - half, int(mid + 0.5f) - half, kThumb + 8, kThumb + 8);
    }

private:
    // Positions and ranges in 64 bits: a range between extreme values overflows 32.
    int64_t Range() const { return int64_t(maximum_) - minimum_; }
    double Fraction() const {
        if (Range() <= 0) return 0;
        return std::clamp(double(int64_t(position_) - minimum_) / double(Range()), 0.0, 1.0);
    }
    void Follow(int x) {
        float left = kThumb / 2.0f + 2, right = Width() - kThumb / 2.0f - 2;
        // A slider narrower than its thumb has no scale to follow: it stays at the minimum.
        double f = right > left ? std::clamp((x - left) / double(right - left), 0.0, 1.0) : 0.0;
        // Between the minimum and the maximum, so within 32 bits again.
        position_ = int32_t(minimum_ + int64_t(f * double(Range()) + 0.5));
        Refresh();
    }

    int32_t position_ = 0, minimum_ = 0, maximum_ = 100;
};

}  // namespace

std::unique_ptr<Control> MakeSliderbarEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<SliderbarEx>(w, id, def);
}

}  // namespace skin
