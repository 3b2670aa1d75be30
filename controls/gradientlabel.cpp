#include "controls/gradientlabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// The label's font with anti-aliasing switched off, on this copy only: it gives the hard-edged
// glyph mask and the caption's measurements, and touches no setting outside the label.
QFont hardEdgedFont(const QFont &font)
{
    QFont hard = font;
    hard.setStyleStrategy(QFont::StyleStrategy(hard.styleStrategy() | QFont::NoAntialias));
    return hard;
}

// Screen readers meet the label as static text named by its caption, as they would a QLabel.
QAccessibleInterface *gradientLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TGradientLabel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

// The caption's line: the font's ascent and descent, stretched where the caption's ink reaches
// beyond them. The fonts the layout was drawn with keep room for the accents of capitals (Ü, Ő)
// within their height; some faces that stand in for them do not, and their accents would be cut
// off at the label's top. The line covers them in every label of such a font alike.
struct CaptionLine {
    int baseline = 0; // from the top of the line
    int height = 0;
};

CaptionLine captionLine(const QFont &font, const QString &caption)
{
    const QFontMetrics metrics(font);
    // The accented capitals and descenders of the tool's texts count whether the caption has
    // them or not, so that labels of one font share their baseline's place.
    QRect ink = metrics.boundingRect(QStringLiteral("ÁÉÍÓÖŐÚÜŰgjpqy"));
    if (!caption.isEmpty())
        ink = ink.united(metrics.boundingRect(caption));
    const int above = std::max(0, -ink.top() - metrics.ascent());
    const int below = std::max(0, ink.bottom() + 1 - metrics.descent());
    return {metrics.ascent() + above, metrics.height() + above + below};
}

} // namespace

TGradientLabel::TGradientLabel(QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gradientLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::NoFocus);
    // Only the shadow and the glyphs are painted; the parent shows through everywhere else.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    captionChanged();
}

void TGradientLabel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    setAccessibleName(caption);
    captionChanged();
}

void TGradientLabel::setColorStart(TColor color)
{
    m_colorStart = color;
    lookChanged();
}

void TGradientLabel::setColorEnd(TColor color)
{
    m_colorEnd = color;
    lookChanged();
}

void TGradientLabel::setGradientMode(TGradientMode mode)
{
    m_gradientMode = mode;
    lookChanged();
}

void TGradientLabel::setShadowColor(TColor color)
{
    m_shadowColor = color;
    lookChanged();
}

void TGradientLabel::setShadow_X_Offset(int offset)
{
    m_shadowX = offset;
    captionChanged();
}

void TGradientLabel::setShadow_Y_Offset(int offset)
{
    m_shadowY = offset;
    captionChanged();
}

void TGradientLabel::setBevel(TGradientBevel bevel)
{
    m_bevel = bevel;
    lookChanged();
}

QSize TGradientLabel::sizeHint() const
{
    const QFont font = hardEdgedFont(this->font());
    return QSize(QFontMetrics(font).horizontalAdvance(m_caption) + std::abs(m_shadowX),
                 captionLine(font, m_caption).height + std::abs(m_shadowY));
}

// The label's size follows its caption, font and shadow. It is settled here, when one of them
// changes, rather than while painting; fixing it also keeps a designed size from a layout (or any
// later resize) from overriding it.
void TGradientLabel::captionChanged()
{
    m_cache = QImage();
    setFixedSize(sizeHint());
    update();
}

void TGradientLabel::lookChanged()
{
    m_cache = QImage();
    update();
}

void TGradientLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        captionChanged();
    QWidget::changeEvent(event);
}

QImage TGradientLabel::renderCaption() const
{
    const QSize size = sizeHint();
    if (size.isEmpty())
        return {};

    // With a negative offset the shadow lies left of (or above) the caption, so the caption moves
    // over by that much to keep its shadow inside the label.
    const int textX = m_shadowX < 0 ? -m_shadowX : 0;
    const int textY = m_shadowY < 0 ? -m_shadowY : 0;

    // The hard-edged glyph mask, drawn without anti-aliasing by this painter only.
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        const QFont hardFont = hardEdgedFont(font());
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(hardFont);
        p.setPen(Qt::white);
        p.drawText(textX, textY + captionLine(hardFont, m_caption).baseline, m_caption);
    }
    // Should a font engine still hand back grey edges, cut them at half coverage.
    auto inGlyph = [&mask](int x, int y) { return qAlpha(mask.pixel(x, y)) >= 128; };

    // Colour of each glyph pixel, by the gradient over the whole label.
    const QColor start = resolvedColor(m_colorStart);
    const QColor end = resolvedColor(m_colorEnd);
    // The panel's gradient arithmetic over the label's own rectangle (gmHorizontal: column x gets
    // start + x · (end − start) / (width + 1), ties to even).
    QImage pattern(size, QImage::Format_RGB32);
    ownpanel::paintGradient(pattern, rgbColor(start.red(), start.green(), start.blue()),
                            rgbColor(end.red(), end.green(), end.blue()), m_gradientMode,
                            size.width(), size.height());
    const QRgb shadow = resolvedColor(m_shadowColor).rgb();

    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QRect inside(QPoint(0, 0), size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (!inGlyph(x, y))
                continue;
            const QPoint shadowAt(x + m_shadowX, y + m_shadowY);
            if (inside.contains(shadowAt))
                out.setPixel(shadowAt, shadow);
        }
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (inGlyph(x, y))
                out.setPixel(x, y, pattern.pixel(x, y));
        }
    }
    return out;
}

void TGradientLabel::paintEvent(QPaintEvent *)
{
    if (m_cache.isNull())
        m_cache = renderCaption();
    if (m_cache.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_cache);
}
