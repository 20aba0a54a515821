// SuperbuttonEx: the small glyph buttons of the title row ("-", "X"). Caption 8, visible 12,
// disabled 15, as for push buttons; a completed click raises event 0.
#include "kit.h"

namespace skin {
namespace {

class SuperbuttonEx final : public CaptionedControl {
public:
    SuperbuttonEx(SkinnedWindow& w, int id, const ControlDef& def)
        : CaptionedControl(w, id, def, {8, 12, 15, -1}) {}

protected:
    void MakeSkin() override {
        // Bare glyph at rest; a soft square under the mouse, red for the close button.
        bool close = Def().skin == Skin::CloseButton;
        Argb fills[] = {0, close ? Rgba(232, 17, 35, 225) : Rgba(255, 255, 255, 36),
                        close ? Rgba(180, 12, 28, 225) : Rgba(255, 255, 255, 20), 0};
        for (int s = 0; s < kStateCount; ++s) {
            skins_[s] = NewImage(Width(), Height());
            if (!fills[s]) continue;
            Graphics g = Canvas(skins_[s].get());
            Path face = RoundRect(0, 0, float(Width()), float(Height()), 6);
            Fill(g.get(), face.get(), fills[s]);
        }
    }
    void Render(gdip::GpGraphics* g) override {
        DrawImage(g, SkinImage(), 0, 0, Width(), Height());
        PaintText(g, Style(), Wide(caption_), 0, state_ == kPressed ? 1.0f : 0.0f, float(Width()),
                 float(Height()), 1, 1, false, Enabled() ? kText : kTextDim);
    }
};

}  // namespace

std::unique_ptr<Control> MakeSuperbuttonEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<SuperbuttonEx>(w, id, def);
}

}  // namespace skin
