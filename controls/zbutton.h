#pragma once

// A push button skinned with a pattern strip: three state pictures side by side (normal, pressed,
// hot), the one for the current state stretched over the whole button. On top come an optional
// picture and the caption on a single line. Once the keyboard has been used (controls/focusmarks.h)
// the focused button shows a dotted focus rectangle inside its edge. A disabled button shows its
// normal picture washed out, with an engraved grey caption, and never turns hot or pressed.
//
// It clicks when the left mouse button, pressed on it, is released with the pointer inside, and on
// Enter or Return (and, as any push button, Space) while it has the focus. Pressing it with the
// mouse gives it the focus.

#include "controls/tcolor.h"

#include <QAbstractButton>
#include <QImage>

class TZButton : public QAbstractButton {
    Q_OBJECT

public:
    enum TPictureOnCanvas { pocLeft };
    enum class State { Normal, Pressed, Hot };

    explicit TZButton(QWidget *parent = nullptr);

    // Caption is the button's text().
    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    // The colour of the caption outside the hot state.
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

    // A strip of three equally wide state pictures; a null image leaves the plain button face.
    QImage Pattern() const { return m_pattern; }
    void setPattern(const QImage &strip);

    // Whether the hot picture (and the black caption) shows while the pointer is over the button.
    bool ChangeFocused() const { return m_changeFocused; }
    void setChangeFocused(bool on);

    // The optional picture. Its background is left out: transparent pixels where it has an alpha
    // channel, otherwise every pixel of the colour of its bottom-left pixel.
    QImage Picture() const { return m_picture; }
    void setPicture(const QImage &picture);
    TPictureOnCanvas PictureOnCanvas() const { return m_pictureOnCanvas; }
    void setPictureOnCanvas(TPictureOnCanvas where);
    int PictDistFromEdge() const { return m_pictDistFromEdge; }
    void setPictDistFromEdge(int pixels);

    // The colour of a disabled button's caption.
    static QColor disabledCaptionColor();

    // The look the button paints now.
    State state() const;
    // Where the picture and the caption go inside the button's rectangle.
    QRect pictureRect() const;
    QRect captionRect() const;
    // Where the focus rectangle goes.
    QRect focusRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    const QImage &stateImage(State state);

    TColor m_fontColor = clBlack;
    QImage m_pattern;
    bool m_changeFocused = true;
    QImage m_picture;
    QImage m_pictureShown; // m_picture with its background cut out
    TPictureOnCanvas m_pictureOnCanvas = pocLeft;
    int m_pictDistFromEdge = 0;
    bool m_hot = false;

    // The three state pictures scaled to the button's size, made when first painted at that size.
    QImage m_scaled[3];
};
