#pragma once
// The desktop backend's device context: a 32-bit QImage (the window's back buffer, or an
// off-screen buffer of its own) and the drawing state. It behaves as the recording double
// does wherever that one defines the result, pixel for pixel: fills, gradients (the same
// integer steps), lines (Bresenham, the last point left out), block transfers (nearest
// pixel), blends, pictures and scrolling write the image's pixels directly, so colours are
// exact and rectangle edges are never smoothed. Text is drawn with QPainter in the selected
// font (antialiased glyphs), measured with the same font's QFontMetrics (widths rounded up
// to whole pixels), and broken into lines between words as the double breaks them.
//
// Transfers take their pixels from another QtDeviceContext only; any other kind of device
// context as a source draws nothing. A font from another cache is drawn with this cache's
// font of the same spec. A pen wider than one pixel paints a square of its width around
// each point of the line. Initial state: the cache's default font, black text, an opaque
// white background, a black 1-pixel pen, the whole image as clip. Used by one thread at a
// time.

#include <QImage>
#include <map>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/qt/QtFontCache.h"

namespace zavrik::platform {

class QtDeviceContext final : public DeviceContext {
public:
    // Draws into `image`, which must outlive this context; an image of another format than
    // the 32-bit ones is converted to QImage::Format_RGB32 first. The clip is the image as
    // it is now.
    QtDeviceContext(QImage& image, QtFontCache& fonts);
    // Draws into an image of its own (32-bit RGB, black), of `format` when it is one of the
    // 32-bit formats.
    QtDeviceContext(Size size, QtFontCache& fonts, QImage::Format format = QImage::Format_RGB32);
    QtDeviceContext(const QtDeviceContext&) = delete;
    QtDeviceContext& operator=(const QtDeviceContext&) = delete;
    ~QtDeviceContext() override;

    QImage& Image() { return *image_; }
    const QImage& Image() const { return *image_; }
    // The pixel's colour (0 outside the image).
    Color Pixel(int x, int y) const;

    // TextMeasurer
    const Font* SelectFont(const Font* font) override;
    const Font* SelectedFont() const override { return state_.font; }
    FontMetrics Metrics() const override { return state_.qtFont->Metrics(); }
    FontCache& Fonts() override { return fonts_; }
    int PixelsPerInch() const override { return fonts_.ScreenPixelsPerInch(); }
    bool TextExtent(WStringView text, Size& extent) override;
    bool FitText(WStringView text, int maxExtent, TextFit& fit) override;

    // DeviceContext
    Rect Bounds() const override { return {0, 0, image_->width(), image_->height()}; }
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
        const Font* font = nullptr;      // as selected
        const QtFont* qtFont = nullptr;  // what draws it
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

    void Init();
    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(image_->scanLine(y)); }
    struct Fit {
        int count = 0;
        int width = 0;
    };
    // The run's width in whole pixels (rounded up).
    int Advance(const QString& text) const;
    // The longest prefix, in whole graphemes, whose width is not above maxExtent.
    Fit FitPrefix(const QString& text, int maxExtent) const;
    // Text of the characters that need no shaping (Latin, Greek, Cyrillic without
    // combining marks) is measured by adding each character's advance, which the fonts
    // draw exactly (they are made without kerning or ligatures); null for any other text.
    const std::vector<float>* SimpleAdvances(const QString& text) const;
    // Advances of the selected font, filled as characters are met (negative: not yet).
    mutable std::map<const QtFont*, std::vector<float>> advances_;
    std::vector<Line> BreakLines(WStringView text, int width, uint32_t flags) const;
    void Fill(const Rect& area, Color color);
    void Plot(int x, int y, Color color);
    void Segment(Point from, Point to);
    // Copies the source's pixels of sourceRect into dest, pixel by nearest pixel; `key`
    // leaves out one colour when set.
    void Transfer(const Rect& dest, const DeviceContext& source, const Rect& sourceRect,
                  const Color* key);

    QtFontCache& fonts_;
    QImage owned_;
    QImage* image_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace zavrik::platform
