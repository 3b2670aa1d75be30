#pragma once

// TMsgBox, what the tool's message boxes share: TMsgForm (dialogs/msgwnd.h) and the error box
// (dialogs/errorbox.h). A fixed-size dialog with a title and a close box, in the dialog font on
// the button face; a message picture on the left, plain word-wrapped text, and a centred row of
// TBitBtn buttons that the box answers from the keyboard by the buttons' own flags.

#include "dialogs/bitbtn.h"
#include "dialogs/msgicons.h"

#include <QDialog>

class QLabel;

class TMsgBox : public QDialog {
    Q_OBJECT
public:
    // The dialog font: "MS Sans Serif" 11 px bold, unsmoothed.
    static QFont dialogFont();
    // The box's colour (the system button face), which also replaces the picture's key colour.
    QColor formColor() const;
    // The colours of the tool's dialogs, on `base` (the dialog's own palette): the button face
    // that the bitmap buttons paint too, and black text on it as designed, or the desktop's own
    // text colour where black would not read (a dark desktop). The lists' field, popup and
    // selection keep the desktop's colours while their text reads on them.
    static QPalette dialogPalette(const QPalette &base);

    // Client-area size; the box cannot be resized by the user.
    void setClientSize(int width, int height);

    // The bitmap buttons in creation order.
    QList<TBitBtn *> buttons() const;

    // The width of a row of `count` buttons, each `buttonWidth` wide.
    static int buttonRowWidth(int count, int buttonWidth);
    // Gives every button `size` and lines them up at `top` in a row centred across the box.
    void placeButtonRow(int top, QSize size);

    QWidget *pboxIcon = nullptr;
    TMsgIconType FIconType = itAttention;

protected:
    TMsgBox(QWidget *parent, const QFont &font);

    // The picture box: the FIconType picture at its top-left, on the box's colour.
    void createIconBox(const QRect &geometry);
    // A label that shows its text as plain text, wrapped at word boundaries.
    QLabel *createTextLabel(const QString &objectName, const QString &text,
                            Qt::Alignment alignment);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pboxIconPaint();
    // The focus goes to the last default button: when the box is shown and whenever it becomes
    // the active window again.
    void focusDefaultButton();
};
