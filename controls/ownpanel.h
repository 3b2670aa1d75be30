#pragma once

// TOwnPanel: a container panel that paints its whole drawing area itself. A colour gradient in
// one of six geometries or a picture in one of three layouts, optionally finished with a
// bevelled 3-D frame whose interior can be cut out of the panel's visible area. Every paint
// composes the image off-screen from scratch and copies it to the screen in one go.

#include "controls/tcolor.h"

#include <QImage>
#include <QWidget>
#include <cstdint>

enum TGradientMode : uint8_t {
    gmHorizontal,
    gmVertical,
    gmHCentral,
    gmVCentral,
    gmLeftTop_RightDown,
    gmRadialC
};

enum TFitMode : uint8_t { fmTile, fmCenter, fmStretch };

enum TGfxWindowStyle : uint8_t { wsRaised, wsRecessed };

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

namespace ownpanel {

// Fills `image` (RGB32) with the gradient of a panel `width` x `height` pixels. The image may be
// smaller than the panel (bevels take the rest); it then holds the part of the panel's gradient
// that starts at its top-left corner. Only the three low bytes of the colours count: system
// colours are taken by their raw code, not resolved.
void paintGradient(QImage &image, TColor start, TColor end, TGradientMode mode, int width,
                   int height);

// The bevelled 3-D frame over the whole of `image` (RGB32): an outer bevel `depth` wide, an
// untouched band `border` wide, then an inner bevel `depth` wide. Raised: the outer bevel is lit
// top-left and shaded bottom-right, the inner one the other way round; recessed swaps them.
void apply3DFrame(QImage &image, int depth, int border, TGfxWindowStyle style, int intensity);

} // namespace ownpanel

class TOwnPanel : public QWidget {
    Q_OBJECT

public:
    explicit TOwnPanel(QWidget *parent = nullptr);
    ~TOwnPanel() override;

    // Reading gives the panel's own picture: changing it through this reference shows at the
    // next paint and asks for none. Setting copies the picture in and asks for a repaint.
    QImage &Picture() { return m_picture; }
    const QImage &Picture() const { return m_picture; }
    void setPicture(const QImage &picture);

    TColor ColorStart() const { return m_colorStart; }
    void setColorStart(TColor color);
    TColor ColorEnd() const { return m_colorEnd; }
    void setColorEnd(TColor color);
    TGradientMode GradientMode() const { return m_gradientMode; }
    void setGradientMode(TGradientMode mode);
    TFitMode FitBitmap() const { return m_fitBitmap; }
    void setFitBitmap(TFitMode mode);

    bool _3DFrame() const { return m_3DFrame; }
    void set_3DFrame(bool on);
    int _3DBorderSize() const { return m_3DBorderSize; }
    void set_3DBorderSize(int size); // negative: ignored
    int _3DDepth() const { return m_3DDepth; }
    void set_3DDepth(int depth); // negative: ignored
    TGfxWindowStyle _3DStyle() const { return m_3DStyle; }
    void set_3DStyle(TGfxWindowStyle style);
    int _3DIntensity() const { return m_3DIntensity; }
    void set_3DIntensity(int intensity); // clamped to 0..100
    bool _3DTransparent() const { return m_3DTransparent; }
    void set_3DTransparent(bool on);

    // The usual panel properties.
    TColor Color() const { return m_color; }
    void setColor(TColor color);
    TPanelBevel BevelInner() const { return m_bevelInner; }
    void setBevelInner(TPanelBevel bevel);
    TPanelBevel BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TPanelBevel bevel);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int width); // below 1: ignored
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width); // negative: ignored
    // Kept for layouts that give one; the panel never draws it.
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }

    // The part of the client area the off-screen image covers (client area less the bevels).
    QRect drawingArea() const;

signals:
    // After every paint, once the image is on the screen.
    void OnPaint(TOwnPanel *sender);
    // A left click (press and release inside); the panel takes the focus right after it.
    void OnClick(TOwnPanel *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage pictureBitmap() const;
    void composeImage();
    // The frame's visible area (setMask): worked out whenever the size or a frame property
    // changes, never while painting.
    void updateVisibleArea();

    QImage m_offscreen;
    QImage m_picture;
    QString m_caption;
    TColor m_colorStart = clRed;
    TColor m_colorEnd = clYellow;
    TColor m_color = clBtnFace;
    TGradientMode m_gradientMode = gmHorizontal;
    TFitMode m_fitBitmap = fmStretch;
    TGfxWindowStyle m_3DStyle = wsRaised;
    TPanelBevel m_bevelInner = bvNone;
    TPanelBevel m_bevelOuter = bvNone;
    bool m_3DFrame = false;
    bool m_3DTransparent = false;
    bool m_pressed = false;
    int m_3DBorderSize = 0;
    int m_3DDepth = 0;
    int m_3DIntensity = 0;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
};
