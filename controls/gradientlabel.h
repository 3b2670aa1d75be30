#pragma once

// A caption with a drop shadow whose glyphs are filled by a colour gradient. It takes no focus and
// paints nothing but the shadow and the glyphs, so its parent shows through everywhere else. It
// always takes the size of its caption: text width + |Shadow_X_Offset| by text height +
// |Shadow_Y_Offset|, measured in its font; the text height covers the caption's accents even
// where the font's own line height does not. Screen readers read it as static text, its caption
// as its name.

#include "controls/ownpanel.h"
#include "controls/tcolor.h"

#include <QImage>
#include <QString>
#include <QWidget>

class TGradientLabel : public QWidget {
    Q_OBJECT

public:
    // The label draws no frame; gbNone is the only look it has.
    enum TGradientBevel { gbNone };

    explicit TGradientLabel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);

    TColor ColorStart() const { return m_colorStart; }
    void setColorStart(TColor color);
    TColor ColorEnd() const { return m_colorEnd; }
    void setColorEnd(TColor color);
    // The gradient geometries are the panel's. gmHorizontal runs left to right across the label,
    // gmVertical top to bottom; the others lay the panel's pattern over the label's rectangle.
    TGradientMode GradientMode() const { return m_gradientMode; }
    void setGradientMode(TGradientMode mode);

    TColor ShadowColor() const { return m_shadowColor; }
    void setShadowColor(TColor color);
    int Shadow_X_Offset() const { return m_shadowX; }
    void setShadow_X_Offset(int offset);
    int Shadow_Y_Offset() const { return m_shadowY; }
    void setShadow_Y_Offset(int offset);

    TGradientBevel Bevel() const { return m_bevel; }
    void setBevel(TGradientBevel bevel);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The label as it paints itself: shadow and glyphs on a transparent image of the label's size.
    QImage renderCaption() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void captionChanged();
    void lookChanged();

    QString m_caption;
    TColor m_colorStart = clRed;
    TColor m_colorEnd = clYellow;
    TGradientMode m_gradientMode = gmHorizontal;
    TColor m_shadowColor = clBlack;
    int m_shadowX = 2;
    int m_shadowY = 2;
    TGradientBevel m_bevel = gbNone;

    mutable QImage m_cache; // the rendered caption; null when a property has changed since
};
