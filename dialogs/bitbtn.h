#pragma once

#include "dialogs/msgicons.h"

#include <QImage>
#include <QPushButton>

// A push button with a small glyph left of its caption. Its kind sets, in one step, the modal
// result, the default and cancel flags, a stock caption and the glyph. The default and cancel
// flags are the button's own: several buttons of one dialog may carry them, which Qt's single
// default button cannot express, so the dialog reads them (see TMsgBox::keyPressEvent). The
// focused button has a heavy frame and, once the keyboard has been used (controls/focusmarks.h),
// a dotted focus rectangle inside it.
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
