// ButtonEx: a push button with a caption; a completed click raises event 0.
#include "kit.h"

namespace skin {
namespace {

Argb Mix(Argb c, Argb with, int percent) {
    auto ch = [&](int shift) {
        int a = (c >> shift) & 0xFF, b = (with >> shift) & 0xFF;
        return Argb(a + (b - a) * percent / 100) << shift;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

// A folder outline, the browse button's only mark.
void DrawFolder(gdip::GpGraphics* g, float cx, float cy, Argb color) {
    Path path;
    gdip::GdipCreatePath(gdip::FillModeAlternate, path.out());
    float l = cx - 9, t = cy - 6.5f, r = cx + 9, b = cy + 6.5f;
    gdip::GdipAddPathLine(path.get(), l, b, l, t);
    gdip::GdipAddPathLine(path.get(), l, t, l + 6, t);
    gdip::GdipAddPathLine(path.get(), l + 6, t, l + 8, t + 2.5f);
    gdip::GdipAddPathLine(path.get(), l + 8, t + 2.5f, r, t + 2.5f);
    gdip::GdipAddPathLine(path.get(), r, t + 2.5f, r, b);
    gdip::GdipClosePathFigure(path.get());
    Stroke(g, path.get(), color, 1.6f);
    gdip::GdipAddPathLine(path.get(), l, t + 5, r, t + 5);
    Stroke(g, path.get(), color, 1.6f);
}

class ButtonEx final : public CaptionedControl {
public:
    // Caption 8, visible 12, disabled 15.
    ButtonEx(SkinnedWindow& w, int id, const ControlDef& def)
        : CaptionedControl(w, id, def, {8, 12, 15, -1}) {}

protected:
    // The state images are made as the states first occur: most buttons are never disabled,
    // and none needs its pressed look before the first press.
    void MakeSkin() override {
        for (Image& image : skins_) image.reset();
    }
    gdip::GpImage* StateImage() {
        int s = Enabled() ? state_ : kDisabled;
        if (!skins_[s]) MakeState(s);
        return skins_[s].get();
    }
    void MakeState(int s) {
        Skin skin = Def().skin;
        // The part beyond the panel's edge is cut: the face ends where the panel does.
        float w = float(VisibleWidth()), h = float(Height());
        float radius = skin == Skin::PrimaryButton ? 10.0f : 7.0f;
        RECT box{0, 0, int(w), int(h)};
        {
            skins_[s] = NewImage(Width(), Height());
            Graphics g = Canvas(skins_[s].get());
            Path face = RoundRect(0.5f, 0.5f, w - 1, h - 1, radius);
            if (skin == Skin::PrimaryButton || skin == Skin::Button) {
                Argb a = kAccentA, b = kAccentB;
                if (s == kHot) { a = Mix(a, 0xFFFFFFFF, 18); b = Mix(b, 0xFFFFFFFF, 18); }
                if (s == kPressed) { a = Mix(a, 0xFF000000, 18); b = Mix(b, 0xFF000000, 18); }
                if (s == kDisabled) { a = b = Rgba(255, 255, 255, 40); }
                if (skin == Skin::PrimaryButton && s != kDisabled) {
                    // A soft halo under the big button lifts it off the background.
                    Path halo = RoundRect(3, 6, w - 6, h - 5, radius);
                    Fill(g.get(), halo.get(), Rgba(40, 60, 255, 40));
                    face = RoundRect(0.5f, 0.5f, w - 1, h - 4, radius);
                }
                FillGradient(g.get(), face.get(), box, a, b);
                if (s != kDisabled) {
                    Path shine = RoundRect(1.5f, 1.5f, w - 3, h / 2 - 2, radius - 1);
                    FillGradient(g.get(), shine.get(), RECT{0, 1, int(w), int(h / 2)},
                                 Rgba(255, 255, 255, s == kPressed ? 10 : 34), Rgba(255, 255, 255, 0), true);
                    Stroke(g.get(), face.get(), Rgba(255, 255, 255, 50));
                }
            } else {  // GhostButton, FolderButton: a glassy outline
                int fill[] = {22, 40, 14, 8};
                int edge[] = {80, 140, 70, 40};
                Fill(g.get(), face.get(), Rgba(255, 255, 255, fill[s]));
                Stroke(g.get(), face.get(), Rgba(255, 255, 255, edge[s]));
                if (skin == Skin::FolderButton)
                    DrawFolder(g.get(), w / 2, h / 2 + (s == kPressed ? 1 : 0),
                               s == kDisabled ? kTextDim : kText);
            }
        }
    }
    void Render(gdip::GpGraphics* g) override {
        DrawImage(g, StateImage(), 0, 0, Width(), Height());
        // The big button's face is raised above its halo: centre the caption on the face.
        float face = Def().skin == Skin::PrimaryButton ? float(Height() - 4) : float(Height());
        float down = state_ == kPressed ? 1.0f : 0.0f;
        PaintText(g, Style(), Wide(caption_), 0, down, float(VisibleWidth()), face, 1, 1, false,
                 Enabled() ? kText : kTextDim);
    }
};

}  // namespace

std::unique_ptr<Control> MakeButtonEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<ButtonEx>(w, id, def);
}

}  // namespace skin
