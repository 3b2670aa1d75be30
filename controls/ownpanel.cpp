#include "controls/ownpanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Colour arithmetic rounds half to even. The clamp guards the central modes, whose way back from
// a rounded centre colour can end half a step outside the byte range (a start of 255 would
// otherwise wrap to black).
int toByte(double v)
{
    return std::clamp(int(std::nearbyint(v)), 0, 255);
}

// num / den rounded to the nearest integer, ties to even, in exact integer arithmetic (den > 0).
// A step of (E - S) / (N + 1) is rarely exact in floating point, and S + x * step computed that
// way misses ties such as 147 * 2 / 196 = 1.5; the ramp therefore works on the exact fraction.
qint64 divRoundHalfEven(qint64 num, qint64 den)
{
    qint64 q = num / den;
    qint64 r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

// Per-channel ramp from the raw low bytes of two colours: the colour t steps from a base colour
// is base + t * (E - S) / (N + 1).
struct Ramp {
    std::array<int, 3> start{};
    std::array<int, 3> delta{};
    qint64 divisor = 1;

    Ramp(TColor s, TColor e, qint64 n) : divisor(n + 1)
    {
        const std::array<int, 3> sc{colorRed(s), colorGreen(s), colorBlue(s)};
        const std::array<int, 3> ec{colorRed(e), colorGreen(e), colorBlue(e)};
        for (int k = 0; k < 3; ++k) {
            start[k] = sc[k];
            delta[k] = ec[k] - sc[k];
        }
    }

    std::array<int, 3> bytesAt(qint64 t) const { return bytesFrom(start, t); }
    std::array<int, 3> bytesFrom(const std::array<int, 3> &from, qint64 t) const
    {
        std::array<int, 3> out{};
        for (size_t k = 0; k < 3; ++k) {
            const qint64 v = divRoundHalfEven(qint64(from[k]) * divisor + t * delta[k], divisor);
            out[k] = int(std::clamp<qint64>(v, 0, 255));
        }
        return out;
    }
    // For a fractional distance (the radial mode), where an exact fraction does not exist.
    std::array<int, 3> bytesAtReal(double t) const
    {
        std::array<int, 3> out{};
        for (size_t k = 0; k < 3; ++k)
            out[k] = toByte(start[k] + t * double(delta[k]) / double(divisor));
        return out;
    }
};

QRgb rgbOf(const std::array<int, 3> &c)
{
    return qRgb(c[0], c[1], c[2]);
}

// Colours of the lines 0..count-1 of a central gradient over `size` pixels: up to the middle
// line h they rise by two steps a line; the middle colour, once rounded, is the base of the
// symmetric way back.
std::vector<QRgb> centralLines(const Ramp &ramp, int size, int count)
{
    std::vector<QRgb> lines(size_t(std::max(count, 0)));
    const int h = size / 2;
    const std::array<int, 3> centre = ramp.bytesAt(2 * qint64(h));
    for (int i = 0; i < count; ++i) {
        lines[size_t(i)] = i <= h ? rgbOf(ramp.bytesAt(2 * qint64(i)))
                                  : rgbOf(ramp.bytesFrom(centre, -2 * qint64(i - h)));
    }
    return lines;
}

void fillRows(QImage &image, int rows, const std::vector<QRgb> &line)
{
    const size_t bytes = line.size() * sizeof(QRgb);
    for (int y = 0; y < rows; ++y)
        std::memcpy(image.scanLine(y), line.data(), bytes);
}

void fillRowsByColour(QImage &image, int columns, const std::vector<QRgb> &rowColours)
{
    for (size_t y = 0; y < rowColours.size(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        std::fill(row, row + columns, rowColours[y]);
    }
}

// Frame3D as a panel bevel draws it: `width` nested one-pixel rings, the top row and left column
// of each in `top`, the right column and bottom row (with the top-right and bottom-left corner
// pixels) in `bottom`. `r` shrinks by the rings drawn.
void drawFrame3D(QPainter &painter, QRect &r, const QColor &top, const QColor &bottom, int width)
{
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        painter.fillRect(r.left(), r.top(), r.width() - 1, 1, top);
        painter.fillRect(r.left(), r.top(), 1, r.height() - 1, top);
        painter.fillRect(r.right(), r.top(), 1, r.height(), bottom);
        painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottom);
        r.adjust(1, 1, -1, -1);
    }
}

} // namespace

namespace ownpanel {

void paintGradient(QImage &image, TColor start, TColor end, TGradientMode mode, int width,
                   int height)
{
    Q_ASSERT(image.isNull() || image.format() == QImage::Format_RGB32);
    // The panel's own width and height shape the gradient; the image shows its top-left part.
    const int columns = std::clamp(width, 0, image.width());
    const int rows = std::clamp(height, 0, image.height());
    if (columns == 0 || rows == 0)
        return;

    switch (mode) {
    case gmHorizontal: {
        const Ramp ramp(start, end, width);
        std::vector<QRgb> line(static_cast<size_t>(columns));
        for (int x = 0; x < columns; ++x)
            line[size_t(x)] = rgbOf(ramp.bytesAt(x));
        fillRows(image, rows, line);
        break;
    }
    case gmVertical: {
        const Ramp ramp(start, end, height);
        std::vector<QRgb> colours(static_cast<size_t>(rows));
        for (int y = 0; y < rows; ++y)
            colours[size_t(y)] = rgbOf(ramp.bytesAt(y));
        fillRowsByColour(image, columns, colours);
        break;
    }
    case gmHCentral:
        fillRows(image, rows, centralLines(Ramp(start, end, width), width, columns));
        break;
    case gmVCentral:
        fillRowsByColour(image, columns, centralLines(Ramp(start, end, height), height, rows));
        break;
    case gmLeftTop_RightDown: {
        // One colour per 45° diagonal x + y; row y is the run of diagonals starting at y.
        const Ramp ramp(start, end, qint64(width) + height);
        std::vector<QRgb> diagonals(size_t(columns) + size_t(rows) - 1);
        for (size_t k = 0; k < diagonals.size(); ++k)
            diagonals[k] = rgbOf(ramp.bytesAt(qint64(k)));
        for (int y = 0; y < rows; ++y) {
            std::memcpy(image.scanLine(y), diagonals.data() + y, size_t(columns) * sizeof(QRgb));
        }
        break;
    }
    case gmRadialC: {
        // A disc of radius N = width / 2 around (width / 2, height / 2): ColorStart on and
        // outside its rim, moving one step towards ColorEnd per pixel inwards, so the centre
        // gets S + N/(N+1)·(E − S) like the far end of the linear modes. The left column lies
        // on or outside the rim, so it is all ColorStart. Each pixel depends only on its own
        // position, so the image is filled row by row, which keeps to the memory order.
        const int radius = width / 2;
        const int cx = width / 2;
        const int cy = height / 2;
        const Ramp ramp(start, end, radius);
        const QRgb rim = rgbOf(ramp.bytesAt(0));
        for (int y = 0; y < rows; ++y) {
            const double dy = y - cy;
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < columns; ++x) {
                const double dx = x - cx;
                const double t = radius - std::sqrt(dx * dx + dy * dy);
                row[x] = t > 0 ? rgbOf(ramp.bytesAtReal(t)) : rim;
            }
        }
        break;
    }
    }
}

void apply3DFrame(QImage &image, int depth, int border, TGfxWindowStyle style, int intensity)
{
    Q_ASSERT(image.isNull() || image.format() == QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    if (depth <= 0 || intensity == 0 || w == 0 || h == 0)
        return; // no bevel pixels, or f = 100 everywhere

    // 64-bit so that huge sizes from a layout cannot overflow; every coordinate fits in int.
    const qint64 d = depth;
    const qint64 bigD = d + border;
    const qint64 ring = 2 * d + border;

    const int s = style == wsRaised ? 1 : -1;
    std::array<uint8_t, 256> lit{};
    std::array<uint8_t, 256> shaded{};
    for (int v = 0; v < 256; ++v) {
        lit[size_t(v)] = uint8_t(toByte(double(v * (100 + s * intensity)) / 100.0));
        shaded[size_t(v)] = uint8_t(toByte(double(v * (100 - s * intensity)) / 100.0));
    }

    auto scale = [](QRgb p, const std::array<uint8_t, 256> &lut) {
        return qRgb(lut[size_t(qRed(p))], lut[size_t(qGreen(p))], lut[size_t(qBlue(p))]);
    };

    auto visit = [&](QRgb *row, qint64 x, qint64 y) {
        const qint64 xr = w - 1 - x;
        const qint64 yb = h - 1 - y;
        const qint64 xi = x - bigD, yi = y - bigD, xri = xr - bigD, ybi = yb - bigD;

        // Outer bevel, top and left; then inner bevel, bottom and right. Mitre pixels meet both
        // conditions of their bevel and go to these A classes, which are tested first.
        const bool a1 = std::min(x, y) < d && xr >= std::min(y, d) && yb >= std::min(x, d);
        const qint64 mA2 = std::min(xri, ybi);
        const bool a2 = mA2 >= 0 && mA2 < d && yi >= std::min(xri, d) && xi >= std::min(ybi, d);
        if (a1 || a2) {
            row[x] = scale(row[x], lit);
            return;
        }
        // Outer bevel, bottom and right; inner bevel, top and left.
        const bool b1 = std::min(xr, yb) < d && x >= std::min(yb, d) && y >= std::min(xr, d);
        const qint64 mB2 = std::min(xi, yi);
        const bool b2 = mB2 >= 0 && mB2 < d && xri >= std::min(yi, d) && ybi >= std::min(xi, d);
        if (b1 || b2)
            row[x] = scale(row[x], shaded);
    };

    // Only pixels closer than 2·d + b to some edge can belong to a bevel.
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const bool edgeRow = y < ring || (h - 1 - y) < ring;
        if (edgeRow || 2 * ring >= w) {
            for (int x = 0; x < w; ++x)
                visit(row, x, y);
        } else {
            for (int x = 0; x < ring; ++x)
                visit(row, x, y);
            for (int x = int(w - ring); x < w; ++x)
                visit(row, x, y);
        }
    }
}

} // namespace ownpanel

TOwnPanel::TOwnPanel(QWidget *parent) : QWidget(parent) {}

TOwnPanel::~TOwnPanel() = default;

void TOwnPanel::setPicture(const QImage &picture)
{
    m_picture = picture; // implicitly shared: the caller's later changes do not reach ours
    update();
}

void TOwnPanel::setColorStart(TColor color)
{
    m_colorStart = color;
    update();
}

void TOwnPanel::setColorEnd(TColor color)
{
    m_colorEnd = color;
    update();
}

void TOwnPanel::setGradientMode(TGradientMode mode)
{
    m_gradientMode = mode;
    update();
}

void TOwnPanel::setFitBitmap(TFitMode mode)
{
    m_fitBitmap = mode;
    update();
}

void TOwnPanel::set_3DFrame(bool on)
{
    m_3DFrame = on;
    updateVisibleArea();
    update();
}

void TOwnPanel::set_3DBorderSize(int size)
{
    if (size < 0)
        return;
    m_3DBorderSize = size;
    updateVisibleArea();
    update();
}

void TOwnPanel::set_3DDepth(int depth)
{
    if (depth < 0)
        return;
    m_3DDepth = depth;
    updateVisibleArea();
    update();
}

void TOwnPanel::set_3DStyle(TGfxWindowStyle style)
{
    m_3DStyle = style;
    update();
}

void TOwnPanel::set_3DIntensity(int intensity)
{
    m_3DIntensity = std::clamp(intensity, 0, 100);
    update();
}

void TOwnPanel::set_3DTransparent(bool on)
{
    m_3DTransparent = on;
    updateVisibleArea();
    update();
}

void TOwnPanel::setColor(TColor color)
{
    m_color = color;
    update();
}

void TOwnPanel::setBevelInner(TPanelBevel bevel)
{
    m_bevelInner = bevel;
    update();
}

void TOwnPanel::setBevelOuter(TPanelBevel bevel)
{
    m_bevelOuter = bevel;
    update();
}

void TOwnPanel::setBevelWidth(int width)
{
    if (width < 1)
        return; // a bevel is at least one pixel wide
    m_bevelWidth = width;
    update();
}

void TOwnPanel::setBorderWidth(int width)
{
    if (width < 0)
        return;
    m_borderWidth = width;
    update();
}

QRect TOwnPanel::drawingArea() const
{
    // The border is not taken off: the image covers it.
    const int bevels = (m_bevelInner != bvNone ? 1 : 0) + (m_bevelOuter != bvNone ? 1 : 0);
    const qint64 inset = qint64(bevels) * m_bevelWidth;
    const qint64 w = std::max<qint64>(0, width() - 2 * inset);
    const qint64 h = std::max<qint64>(0, height() - 2 * inset);
    const int offset = int(std::min<qint64>(inset, std::max(width(), height())));
    return QRect(offset, offset, int(w), int(h));
}

QImage TOwnPanel::pictureBitmap() const
{
    if (m_picture.isNull() || m_picture.width() == 0 || m_picture.height() == 0)
        return {};
    if (!m_picture.hasAlphaChannel())
        return m_picture.convertToFormat(QImage::Format_RGB32);
    // Pictures with transparency (icons, PNGs) are flattened onto the panel's colour.
    QImage bitmap(m_picture.size(), QImage::Format_RGB32);
    bitmap.fill(resolvedColor(m_color));
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, m_picture);
    return bitmap;
}

void TOwnPanel::composeImage()
{
    const QSize size = drawingArea().size();
    if (m_offscreen.size() != size) {
        // Every step below overwrites the whole image; the fill only keeps a fresh buffer from
        // ever holding uninitialised memory.
        m_offscreen = QImage(size, QImage::Format_RGB32);
        m_offscreen.fill(Qt::black);
    }
    if (m_offscreen.isNull())
        return;

    const QImage bitmap = pictureBitmap();
    if (bitmap.isNull()) {
        ownpanel::paintGradient(m_offscreen, m_colorStart, m_colorEnd, m_gradientMode, width(),
                                height());
    } else {
        const int iw = m_offscreen.width();
        const int ih = m_offscreen.height();
        const int pw = bitmap.width();
        const int ph = bitmap.height();
        if (m_fitBitmap == fmCenter) {
            ownpanel::paintGradient(m_offscreen, m_colorStart, m_colorEnd, m_gradientMode, width(),
                                    height());
        }
        QPainter painter(&m_offscreen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        switch (m_fitBitmap) {
        case fmTile:
            for (int y = 0; y < ih; y += ph) {
                for (int x = 0; x < iw; x += pw)
                    painter.drawImage(x, y, bitmap);
            }
            break;
        case fmCenter:
            // C++ division truncates toward zero, as the layout wants for oversized pictures.
            painter.drawImage((iw - pw) / 2, (ih - ph) / 2, bitmap);
            break;
        case fmStretch:
            // Nearest-neighbour: crisp pixels, no blur.
            painter.drawImage(QRect(0, 0, iw, ih), bitmap);
            break;
        }
    }

    if (m_3DFrame)
        ownpanel::apply3DFrame(m_offscreen, m_3DDepth, m_3DBorderSize, m_3DStyle, m_3DIntensity);
}

void TOwnPanel::updateVisibleArea()
{
    // With the frame off the region stays as it was last set.
    if (!m_3DFrame)
        return;
    QRegion region(rect());
    if (m_3DTransparent) {
        // Only the frame ring stays. A ring wider than half the panel leaves no interior to cut
        // out, so the whole panel stays visible.
        const qint64 ring = 2 * qint64(m_3DDepth) + m_3DBorderSize;
        if (2 * ring < width() && 2 * ring < height()) {
            const int r = int(ring);
            region -= rect().adjusted(r, r, -r, -r);
        }
    }
    setMask(region); // a no-op when the region is unchanged, so no paint loop
}

void TOwnPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    auto bevelColours = [](TPanelBevel bevel) {
        const QColor shadow = resolvedColor(clBtnShadow);
        const QColor highlight = resolvedColor(clBtnHighlight);
        return bevel == bvLowered ? std::pair{shadow, highlight} : std::pair{highlight, shadow};
    };
    if (m_bevelOuter != bvNone) {
        const auto [top, bottom] = bevelColours(m_bevelOuter);
        drawFrame3D(painter, r, top, bottom, m_bevelWidth);
    }
    const QColor color = resolvedColor(m_color);
    drawFrame3D(painter, r, color, color, m_borderWidth);
    if (m_bevelInner != bvNone) {
        const auto [top, bottom] = bevelColours(m_bevelInner);
        drawFrame3D(painter, r, top, bottom, m_bevelWidth);
    }

    composeImage();
    painter.drawImage(drawingArea().topLeft(), m_offscreen);
    painter.end();

    emit OnPaint(this);
}

void TOwnPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateVisibleArea();
}

void TOwnPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void TOwnPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    emit OnClick(this);
    setFocus(Qt::MouseFocusReason);
}
