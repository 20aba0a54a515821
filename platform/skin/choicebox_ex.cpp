// ChoiceboxEx: a check box with its caption; a completed click on either toggles property 10.
#include "kit.h"

namespace skin {
namespace {

constexpr float kBox = 16;

class ChoiceboxEx final : public Control {
public:
    ChoiceboxEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        if (def.text) caption_ = def.text;
        for (const Setting& s : def.settings)
            if (s.property >= 0) Write(s.property, IntValue(s.value));
    }
    bool TakesPress() const override { return true; }
    bool Clickable() const override { return true; }
    bool PressOnDoubleClick() const override { return true; }
    void OnClick() override {
        ticked_ = !ticked_;
        Refresh();
    }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        if (property == 8) {
            if (v.kind != PropertyValue::String) return false;
            caption_ = v.text;
        } else {
            if (!Int(v, i)) return false;
            switch (property) {
                case 10: ticked_ = i != 0; break;
                case 14: visible_ = i != 0; break;
                default: return false;
            }
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = TextValue(caption_); return true;
            case 10: out = IntValue(ticked_); return true;
            case 14: out = IntValue(visible_); return true;
        }
        return false;
    }
    // Two sets of state images: the empty box and the ticked one.
    void MakeSkin() override {
        for (int ticked = 0; ticked < 2; ++ticked) {
            for (int s = 0; s < kStateCount; ++s) {
                Image& image = ticked ? tickedSkins_[s] : skins_[s];
                image = NewImage(int(kBox) + 2, int(kBox) + 2);
                Graphics g = Canvas(image.get());
                Path box = RoundRect(1, 1, kBox, kBox, 4);
                if (ticked) {
                    Argb a = kAccentA, b = kAccentB;
                    if (s == kHot) { a = Rgba(96, 184, 255); b = Rgba(140, 116, 255); }
                    if (s == kPressed) { a = Rgba(40, 130, 220); b = Rgba(90, 64, 220); }
                    FillGradient(g.get(), box.get(), RECT{1, 1, 17, 17}, a, b);
                    Stroke(g.get(), box.get(), Rgba(255, 255, 255, 70));
                    Path tick;
                    gdip::GdipCreatePath(gdip::FillModeAlternate, tick.out());
                    gdip::GdipAddPathLine(tick.get(), 5, 9.5f, 8, 12.5f);
                    gdip::GdipAddPathLine(tick.get(), 8, 12.5f, 13.5f, 6);
                    Pen pen;
                    gdip::GdipCreatePen1(kText, 2.0f, gdip::UnitPixel, pen.out());
                    gdip::GdipDrawPath(g.get(), pen.get(), tick.get());
                } else {
                    int fill[] = {18, 34, 10, 6};
                    int edge[] = {150, 230, 120, 60};
                    Fill(g.get(), box.get(), Rgba(255, 255, 255, fill[s]));
                    Stroke(g.get(), box.get(), Rgba(255, 255, 255, edge[s]), 1.4f);
                }
            }
        }
    }
    void Render(gdip::GpGraphics* g) override {
        int s = state_;
        gdip::GpImage* box = (ticked_ ? tickedSkins_ : skins_)[s].get();
        int top = (Height() - int(kBox) - 2) / 2;
        DrawImage(g, box, 0, top, int(kBox) + 2, int(kBox) + 2);
        PaintText(g, Style(), Wide(caption_), kBox + 2, 0, float(Width()) - kBox - 2, float(Height()),
                 0, 1, false);
    }

private:
    Text caption_;
    bool ticked_ = false;
    Image tickedSkins_[kStateCount];
};

}  // namespace

std::unique_ptr<Control> MakeChoiceboxEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<ChoiceboxEx>(w, id, def);
}

}  // namespace skin
