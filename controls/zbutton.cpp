#include "controls/zbutton.h"

#include "controls/accessiblecontrols.h"
#include "controls/focusmarks.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kCaptionGap = 2; // between the picture and the caption
constexpr int kFocusInset = 4; // the focus rectangle's distance from the edge

// Every pixel of the key colour made transparent.
QImage cutOutColor(const QImage &picture, QRgb key)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                line[x] = 0;
        }
    }
    return out;
}

bool hasTransparentPixel(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return false;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        if (std::any_of(line, line + argb.width(), [](QRgb px) { return qAlpha(px) < 255; }))
            return true;
    }
    return false;
}

} // namespace

TZButton::TZButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The face is filled completely on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    TFocusMarks::follow(this);
    installAccessibleControls();
}

void TZButton::setFontColor(TColor color)
{
    m_fontColor = color;
    update();
}

void TZButton::setPattern(const QImage &strip)
{
    m_pattern = strip;
    for (QImage &scaled : m_scaled)
        scaled = QImage();
    update();
}

void TZButton::setChangeFocused(bool on)
{
    m_changeFocused = on;
    update();
}

void TZButton::setPicture(const QImage &picture)
{
    m_picture = picture;
    if (picture.isNull())
        m_pictureShown = QImage();
    else if (hasTransparentPixel(picture))
        m_pictureShown = picture;
    else
        m_pictureShown = cutOutColor(picture, picture.pixel(0, picture.height() - 1));
    update();
}

void TZButton::setPictureOnCanvas(TPictureOnCanvas where)
{
    m_pictureOnCanvas = where;
    update();
}

void TZButton::setPictDistFromEdge(int pixels)
{
    m_pictDistFromEdge = pixels;
    update();
}

QColor TZButton::disabledCaptionColor()
{
    // The button shadow's grey is too light on a washed-out face; a third darker reads.
    return resolvedColor(clBtnShadow).darker(150);
}

TZButton::State TZButton::state() const
{
    if (!isEnabled())
        return State::Normal;
    if (isDown())
        return State::Pressed;
    if (m_changeFocused && m_hot)
        return State::Hot;
    return State::Normal;
}

QRect TZButton::pictureRect() const
{
    if (m_pictureShown.isNull())
        return {};
    const QSize picture = m_pictureShown.size();
    return QRect(QPoint(m_pictDistFromEdge, (height() - picture.height()) / 2), picture);
}

QRect TZButton::captionRect() const
{
    const QRect picture = pictureRect();
    if (picture.isNull())
        return rect();
    const int left = picture.right() + 1 + kCaptionGap;
    return QRect(left, 0, std::max(0, width() - left), height());
}

QRect TZButton::focusRect() const
{
    return rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
}

QSize TZButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 16;
    if (!m_pictureShown.isNull())
        width += m_pictDistFromEdge + m_pictureShown.width() + kCaptionGap;
    const int height = std::max(metrics.height(), m_pictureShown.height()) + 10;
    return QSize(std::max(width, 75), std::max(height, 23));
}

const QImage &TZButton::stateImage(State state)
{
    const int index = static_cast<int>(state);
    QImage &scaled = m_scaled[index];
    if (scaled.isNull() && !m_pattern.isNull() && !size().isEmpty()) {
        // Cut the cell out first, so that smooth scaling never blends in the neighbouring state.
        const int cellWidth = m_pattern.width() / 3;
        const QImage cell = m_pattern.copy(index * cellWidth, 0, cellWidth, m_pattern.height());
        scaled = cell.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return scaled;
}

void TZButton::paintEvent(QPaintEvent *)
{
    const State current = state();
    QPainter p(this);
    p.fillRect(rect(), resolvedColor(clBtnFace));
    const QImage &face = stateImage(current);
    if (!face.isNull())
        p.drawImage(0, 0, face);
    // A command not available now: the normal picture washed out by half with the button face,
    // the caption engraved: a light copy a pixel down and right under a dark grey one.
    const bool enabled = isEnabled();
    if (!enabled) {
        QColor veil = resolvedColor(clBtnFace);
        veil.setAlpha(128);
        p.fillRect(rect(), veil);
    }

    const QRect picture = pictureRect();
    if (!picture.isNull())
        p.drawImage(picture.topLeft(), m_pictureShown);

    const int align = picture.isNull() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
    if (!enabled) {
        p.setPen(resolvedColor(clBtnHighlight));
        p.drawText(captionRect().translated(1, 1), align | Qt::TextSingleLine, text());
        p.setPen(disabledCaptionColor());
    } else {
        p.setPen(current == State::Hot ? QColor(Qt::black) : resolvedColor(m_fontColor));
    }
    p.drawText(captionRect(), align | Qt::TextSingleLine, text());

    if (hasFocus() && TFocusMarks::shown())
        TFocusMarks::drawFocusRect(p, focusRect());
}

void TZButton::resizeEvent(QResizeEvent *event)
{
    for (QImage &scaled : m_scaled)
        scaled = QImage();
    QAbstractButton::resizeEvent(event);
}

void TZButton::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TZButton::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TZButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(event);
}

// While the mouse button is held Qt reports no crossing, so follow the pointer here: dragged out
// of the button it is neither pressed nor hot.
void TZButton::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != m_hot) {
            m_hot = inside;
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void TZButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool TZButton::event(QEvent *event)
{
    // Tips are written with Windows line ends; Qt would show the CR as a stray glyph.
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        QString tip = toolTip();
        tip.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        tip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this, QRect(),
                           toolTipDuration());
        return true;
    }
    return QAbstractButton::event(event);
}
