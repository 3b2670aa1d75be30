#pragma once

// TMsgForm, the tool's own message dialog: a picture on the left, a centred word-wrapped message
// to its right and a row of bitmap buttons that ShowMsgForm (dialogs/msgdialogs.h) builds on
// demand. TBitBtn is the push button with a stock glyph that the row is made of.

#include "dialogs/msgicons.h"

#include <QDialog>
#include <QPushButton>

class QLabel;

// A push button with a small glyph left of its caption. Its kind sets, in one step, the modal
// result, the default and cancel flags, a stock caption and the glyph. The default and cancel
// flags are the button's own: several buttons of one dialog may carry them, which Qt's single
// default button cannot express, so the dialog reads them (see TMsgForm::keyPressEvent).
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 25;

    explicit TBitBtn(QWidget *parent = nullptr);

    TBitBtnKind kind() const { return m_kind; }
    void setKind(TBitBtnKind kind);
    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }
    bool defaultFlag() const { return m_default; }
    void setDefaultFlag(bool on);
    bool cancelFlag() const { return m_cancel; }
    void setCancelFlag(bool on) { m_cancel = on; }

    // The letter after a single "&" in the caption, or a null character.
    QChar accelerator() const;

    // What a kind sets.
    static int kindModalResult(TBitBtnKind kind);
    static bool kindDefault(TBitBtnKind kind);
    static bool kindCancel(TBitBtnKind kind);
    static QString kindCaption(TBitBtnKind kind);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void handleClick();
    // The heavy black frame: the focused button, or a default button while no button has focus.
    bool showsDefaultFrame() const;
    void updateSiblings();

    TBitBtnKind m_kind = bkCustom;
    int m_modalResult = 0;
    bool m_default = false;
    bool m_cancel = false;
    QImage m_glyph;
};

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
