// PictureEx: a picture fitted into its box, or a border line drawn from its skin. Picture 8
// (picture data), visible 10.
#include <algorithm>
#include <thread>

#include "kit.h"

namespace skin {
namespace {

// Either draws its picture fitted into the box, or, with the BorderLine skin, a cached gradient
// line. A picture from the definition is decoded on a helper thread, and Settle joins that thread
// and installs the result before it is first drawn.
class PictureEx final : public Control {
public:
    PictureEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        if (def.picture) {
            // Decoded on a helper thread while the window is built; the first Show waits.
            bytes_ = def.picture->Bytes();
            size_ = def.picture->length;
            // bytes_ and size_ are set before the thread starts. Until the join, decoded_ is
            // written only by that thread.
            decoding_ = std::thread([this] { decoded_ = DecodeImage(bytes_, size_); });
        }
    }

    ~PictureEx() override {
        // Joined here because the thread still writes decoded_, which is destroyed right after
        // this body.
        if (decoding_.joinable()) decoding_.join();
    }
    void Settle() override {
        // Returns at once once the decode is joined or was never started, so Show may call it on
        // every showing.
        if (!decoding_.joinable()) return;
        decoding_.join();
        picture_ = std::move(decoded_);
        Refresh();
    }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        switch (property) {
            case 8:
                if (v.kind != PropertyValue::Bytes) return false;
                // The pending decode is settled first. Otherwise a later Settle would replace this
                // new picture with the definition's old one.
                Settle();
                SetPicture(v.bytes, v.size);
                break;
            case 10: if (!Int(v, i)) return false; visible_ = i != 0; break;
            default: return false;
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            // Gives back the pointer and length last set, not the decoded image.
            case 8: out = PropertyValue(); out.kind = PropertyValue::Bytes; out.bytes = bytes_; out.size = size_; return true;
            case 10: out = IntValue(visible_); return true;
        }
        return false;
    }
    void MakeSkin() override {
        // Other skins leave skins_ untouched and draw in Render only.
        if (Def().skin != Skin::BorderLine) return;
        // A hairline of the accent running along the edge, brightest at its middle.
        skins_[kNormal] = NewImage(Width(), Height());
        Graphics g = Canvas(skins_[kNormal].get());
        // For a 200x2 box, across is true and the gradient rectangle is {0,0,100,1} with the last
        // argument false. For a 2x200 box it is {0,0,1,100} with true.
        bool across = Width() >= Height();
        Path line = RoundRect(0, 0, float(Width()), float(Height()), 0);
        RECT half{0, 0, across ? Width() / 2 : 1, across ? 1 : Height() / 2};
        FillGradient(g.get(), line.get(), half, Rgba(86, 110, 255, 150), Rgba(130, 170, 255, 230), !across);
    }
    void Render(gdip::GpGraphics* g) override {
        if (Def().skin == Skin::BorderLine) {
            DrawImage(g, skins_[kNormal].get(), 0, 0, Width(), Height());
            return;
        }
        if (!picture_) return;
        // Fit inside the box, keeping the picture's proportions, centred.
        UINT pw = 0, ph = 0;
        gdip::GdipGetImageWidth(picture_.get(), &pw);
        gdip::GdipGetImageHeight(picture_.get(), &ph);
        // A zero dimension would divide by zero in the scale below.
        if (!pw || !ph) return;
        // Example: a 200x100 box and a 400x100 picture give scale min(0.5, 1) = 0.5. That yields w
        // 200 and h 50, drawn at (0, 25).
        double scale = std::min(double(Width()) / pw, double(Height()) / ph);
        int w = int(pw * scale + 0.5), h = int(ph * scale + 0.5);
        gdip::GdipSetInterpolationMode(g, gdip::InterpolationModeHighQualityBicubic);
        DrawImage(g, picture_.get(), (Width() - w) / 2, (Height() - h) / 2, w, h);
    }

private:
    void SetPicture(const uint8_t* bytes, uint32_t size) {
        bytes_ = bytes;
        size_ = size;
        // Decoded synchronously on the calling thread.
        picture_ = DecodeImage(bytes, size);
    }
    // Only the pointer is kept; this class never frees it.
    const uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0;
    Image picture_;
    std::thread decoding_;
    // Read only after the join in Settle.
    Image decoded_;
};

}  // namespace

std::unique_ptr<Control> MakePictureEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<PictureEx>(w, id, def);
}

}  // namespace skin
