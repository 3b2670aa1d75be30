/*
 * Turns a position within a range into a filled pixel width and a whole percent, paints the one
 * and reports the other. The range and position setters store their value first; then
 * refreshFill() compares the new width with m_shownFill, and reportValue() the new percent with
 * m_reportedPercent, so a position change that alters neither ends there. Painting and resizing
 * also renew m_shownFill, which keeps that comparison in step with the screen.
 */
#include "controls/colorprogressbar.h"

#include "controls/accessiblecontrols.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

TColorProgressBar::TColorProgressBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    installAccessibleControls();
}

void TColorProgressBar::setMin(int min)
{
    m_min = min;
    refreshFill();
    reportValue(true);
}

void TColorProgressBar::setMax(int max)
{
    m_max = max;
    refreshFill();
    reportValue(true);
}

void TColorProgressBar::setPosition(int position)
{
    m_position = position;
    refreshFill();
    reportValue(false);
}

void TColorProgressBar::setForeColor(TColor color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    update();
}

void TColorProgressBar::setBackColor(TColor color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    update();
}

int TColorProgressBar::filledWidth() const
{
    // 64-bit: the upload's range of 15,728,640 times a few hundred pixels overflows 32 bits.
    const qint64 span = qint64(m_max) - m_min;
    // Guards the division below and keeps std::clamp from getting an upper bound under its lower
    // one.
    if (span <= 0)
        return 0;
    const qint64 done = std::clamp<qint64>(qint64(m_position) - m_min, 0, span);
    // Multiplied before dividing, so the fraction is dropped only at the end: position 33 of
    // 0..100 on 150 pixels gives 4950 / 100 = 49.
    return int(done * width() / span);
}

int TColorProgressBar::shownPosition() const
{
    return m_max > m_min ? std::clamp(m_position, m_min, m_max) : m_min;
}

int TColorProgressBar::percentDone() const
{
    const qint64 span = qint64(m_max) - m_min;
    if (span <= 0)
        return 0;
    return int((qint64(shownPosition()) - m_min) * 100 / span);
}

// A screen reader speaks every value it is told of: one event a percent is plenty.
void TColorProgressBar::reportValue(bool rangeChanged)
{
    const int percent = percentDone();
    // A new range goes out even at an unchanged percent, since the minimum or maximum that a
    // screen reader queries may have moved.
    if (!rangeChanged && percent == m_reportedPercent)
        return;
    m_reportedPercent = percent;
    QAccessibleValueChangeEvent event(this, shownPosition());
    QAccessible::updateAccessibility(&event);
}

void TColorProgressBar::refreshFill()
{
    const int fill = filledWidth();
    if (fill == m_shownFill)
        return;
    m_shownFill = fill;
    update();
}

void TColorProgressBar::paintEvent(QPaintEvent *)
{
    m_shownFill = filledWidth();
    QPainter painter(this);
    painter.fillRect(rect(), resolvedColor(m_backColor));
    if (m_shownFill > 0)
        painter.fillRect(0, 0, m_shownFill, height(), resolvedColor(m_foreColor));
}

void TColorProgressBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_shownFill = filledWidth(); // a resize repaints the whole bar anyway
}
