#pragma once

// TColorProgressBar: a progress bar that paints itself, the filled part in ForeColor from the
// left on a BackColor background. The upload moves it tens of thousands of times, so it only
// repaints when the filled part's pixel width or a colour actually changes, and only tells
// assistive technology (controls/accessiblecontrols.h) of a new value when the whole percent done
// or the range changes.

#include "controls/tcolor.h"

#include <QWidget>

class TColorProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit TColorProgressBar(QWidget *parent = nullptr);

    int Min() const { return m_min; }
    void setMin(int min);
    int Max() const { return m_max; }
    void setMax(int max);
    // Stored as given; the fill is clamped to empty below Min and full past Max.
    int Position() const { return m_position; }
    void setPosition(int position);

    // Both read clBlack on a new bar. System colours are resolved through the palette.
    TColor ForeColor() const { return m_foreColor; }
    void setForeColor(TColor color);
    TColor BackColor() const { return m_backColor; }
    void setBackColor(TColor color);

    // Width in pixels of the filled part at the current size; 0 when Max is not above Min.
    int filledWidth() const;
    // Position as the bar shows it: clamped into Min..Max; Min when Max is not above Min.
    int shownPosition() const;
    // The whole percent of the range filled; 0 when Max is not above Min.
    int percentDone() const;

    QSize sizeHint() const override { return {150, 17}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshFill();
    void reportValue(bool rangeChanged);

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_shownFill = 0; // the fill width of the last paint or repaint request
    int m_reportedPercent = 0;
    TColor m_foreColor = clBlack;
    TColor m_backColor = clBlack;
};
