// ChoiceboxEx: a check box with its caption; a completed click on either toggles property 10.
#include "kit.h"

namespace skin {
namespace {

// Side of the drawn box in pixels. Its images are kBox + 2 = 18 pixels square, leaving a pixel
// around the rounded box that is placed at (1, 1), so that its stroke is not cut.
constexpr float kBox = 16;

class ChoiceboxEx final : public CaptionedControl {
public:
    // Caption 8, ticked 10, visible 14.
    ChoiceboxEx(SkinnedWindow& w, int id, const ControlDef& def)
        : CaptionedControl(w, id, def, {8, 14, -1, 10}) {}
    // A double click counts as a press, so two quick clicks toggle the box twice rather than once.
    bool PressOnDoubleClick() const override { return true; }
    void OnClick() override {
        // This flips the same flag that property 10 reads and writes through
        // CaptionedControl::Flag.
        ticked_ = !ticked_;
        Refresh();
    }

protected:
    // Two sets of state images: the empty box and the ticked one.
    void MakeSkin() override {
        // Both sets, 2 × kStateCount images, are drawn at once whenever the skin is made. The
        // empty box goes into the shared skins_ and the ticked box into tickedSkins_.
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
                    // Alpha values for the fill and the edge, one per state, taken by the state
                    // index s.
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
        // Centres the 18-pixel image vertically. For example, a height of 24 gives a top of (24 −
        // 18) / 2 = 3.
        int top = (Height() - int(kBox) - 2) / 2;
        DrawImage(g, box, 0, top, int(kBox) + 2, int(kBox) + 2);
        // The caption starts kBox + 2 = 18 pixels from the left, takes the rest of the width, and
        // is centred vertically.
        PaintText(g, Style(), Wide(caption_), kBox + 2, 0, float(Width()) - kBox - 2, float(Height()),
                 0, 1, false);
    }

private:
    // The ticked box's state images, parallel to the skins_ array that holds the empty box.
    Image tickedSkins_[kStateCount];
};

}  // namespace

std::unique_ptr<Control> MakeChoiceboxEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<ChoiceboxEx>(w, id, def);
}

}  // namespace skin
