#pragma once

// TMsgForm, the tool's own message dialog: a picture on the left, a centred word-wrapped message
// to its right and a row of bitmap buttons that ShowMsgForm (dialogs/msgdialogs.h) builds on
// demand.

#include "dialogs/bitbtn.h"
#include "dialogs/msgicons.h"

#include <QDialog>

class QLabel;

class TMsgForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDesignClientWidth = 317;
    static constexpr int kDesignClientHeight = 165;

    explicit TMsgForm(QWidget *parent = nullptr);

    // The dialog font: "MS Sans Serif" 11 px bold, unsmoothed.
    static QFont dialogFont();
    // The form's colour (the system button face), which also replaces the icon's key colour.
    QColor formColor() const;

    // Client-area size; the dialog cannot be resized by the user.
    void setClientSize(int width, int height);

    // The bitmap buttons in creation order.
    QList<TBitBtn *> buttons() const;

    QLabel *labelMessage = nullptr;
    QWidget *pboxIcon = nullptr;
    TMsgIconType FIconType = itAttention;

public slots:
    // The close box and the system close key end the dialog with 2; so does a bkClose button.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pboxIconPaint();
    // The focus goes to the last default button: when the dialog is shown and whenever it
    // becomes the active window again.
    void focusDefaultButton();
};
