#pragma once

// Whether the painted buttons (TZButton, TBitBtn) show which of them has the focus. As on the
// desktop, the marks stay hidden while the tool is used with the mouse, so that the window looks
// as designed; the first Tab, Backtab or arrow key pressed anywhere in the application shows them
// for the rest of the run.

#include <QObject>

class QPainter;
class QRect;
class QWidget;

class TFocusMarks : public QObject {
    Q_OBJECT

public:
    // The tracker, made and installed on the application the first time it is asked for.
    static TFocusMarks *instance();

    static bool shown();
    // Shows or hides the marks at once; hidden again, they wait for the keyboard anew.
    static void setShown(bool on);

    // Repaints `control` whenever the marks come or go. Installs the tracker if need be.
    static void follow(QWidget *control);

    // The Windows focus rectangle: every other pixel of the outline of `r`, inverted, so that it
    // shows on any picture.
    static void drawFocusRect(QPainter &painter, const QRect &r);

signals:
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TFocusMarks(QObject *parent);
    void setShownHere(bool on);

    bool m_shown = false;
};
