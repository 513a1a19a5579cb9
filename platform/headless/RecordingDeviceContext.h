#pragma once
// A device context for tests: it draws into a plain pixel surface (fills, gradients, lines,
// block transfers, blends, pictures, scrolling and the opaque cells of text; glyphs
// themselves leave no pixels) and records every drawing call, clip change, save and restore
// as one readable line, with the state it drew in. Text is measured with the selected
// font's averageCharWidth for every character (see FixedFontCache), so tests can work out
// every position by hand. The initial state is the usual one of a fresh device context:
// the cache's default font, black text, an opaque white background, a black 1-pixel pen,
// the whole surface as clip. Colours print as #rrggbb. Used by one thread at a time.

#include <string>
#include <vector>

#include "platform/DeviceContext.h"

namespace zavrik::platform {

class RecordingDeviceContext final : public DeviceContext {
public:
    RecordingDeviceContext(Size size, FontCache& fonts, int pixelsPerInch = 96);

    // What was recorded, oldest first.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    Color Pixel(int x, int y) const;
    const Bitmap& Surface() const { return surface_; }
    // Makes TextExtent, FitText and DrawText fail, as a backend that cannot measure does.
    void SetMeasuringFails(bool fails) { measuringFails_ = fails; }
    int Depth() const { return static_cast<int>(saved_.size()); }
    Color TextColor() const { return state_.text; }
    BackgroundMode Mode() const { return state_.mode; }
    Color BackgroundColor() const { return state_.back; }

    // TextMeasurer
    const Font* SelectFont(const Font* font) override;
    const Font* SelectedFont() const override { return state_.font; }
    FontMetrics Metrics() const override { return state_.font->Metrics(); }
    FontCache& Fonts() override { return fonts_; }
    int PixelsPerInch() const override { return pixelsPerInch_; }
    bool TextExtent(WStringView text, Size& extent) override;
    bool FitText(WStringView text, int maxExtent, TextFit& fit) override;

    // DeviceContext
    Rect Bounds() const override { return {0, 0, surface_.width, surface_.height}; }
    std::unique_ptr<DeviceContext> CreateCompatible(Size size) override;
    Color SetTextColor(Color color) override;
    BackgroundMode SetBackgroundMode(BackgroundMode mode) override;
    Color SetBackgroundColor(Color color) override;
    Pen SetPen(const Pen& pen) override;
    int Save() override;
    bool Restore() override;
    void SetClip(const Rect& rect) override;
    void IntersectClip(const Rect& rect) override;
    Rect ClipBox() const override { return state_.clip; }
    int DrawText(WStringView text, Rect& rect, uint32_t flags) override;
    void FillSolid(const Rect& rect, Color color) override;
    void FillGradient(const Rect& rect, Color from, Color to, GradientDirection direction) override;
    void Polyline(std::span<const Point> points) override;
    void BitBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin) override;
    void StretchBlt(const Rect& dest, const DeviceContext& source, const Rect& sourceRect) override;
    void TransparentBlt(const Rect& dest, const DeviceContext& source, const Rect& sourceRect,
                        Color transparent) override;
    void BlendBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin,
                  uint8_t translucency) override;
    void DrawBitmap(const Rect& dest, const Bitmap& bitmap, const Rect& sourceRect,
                    uint8_t opacity) override;
    Rect Scroll(const Rect& area, int dx, int dy) override;

private:
    struct State {
        const Font* font = nullptr;
        Color text = 0;
        BackgroundMode mode = BackgroundMode::Opaque;
        Color back = 0xFFFFFF;
        Pen pen;
        Rect clip;
    };
    struct Line {
        WString text;
        int width = 0;
    };

    int CharWidth() const;
    std::vector<Line> BreakLines(WStringView text, int width, uint32_t flags) const;
    void Plot(int x, int y, Color color);
    void Segment(Point from, Point to);
    // Copies the source's pixels of sourceRect into dest, pixel by nearest pixel; `key`
    // leaves out one colour when set.
    void Transfer(const Rect& dest, const DeviceContext& source, const Rect& sourceRect,
                  const Color* key);
    void Record(std::string line) { calls_.push_back(std::move(line)); }
    std::string StateText() const;

    FontCache& fonts_;
    const int pixelsPerInch_;
    Bitmap surface_;
    State state_;
    std::vector<State> saved_;
    std::vector<std::string> calls_;
    bool measuringFails_ = false;
};

}  // namespace zavrik::platform
