#pragma once

// TMsgForm, the tool's own message dialog: a picture on the left, a centred word-wrapped message
// to its right and a row of bitmap buttons that ShowMsgForm (dialogs/msgdialogs.h) builds on
// demand.

#include "dialogs/msgbox.h"

class QLabel;

class TMsgForm : public TMsgBox {
    Q_OBJECT
public:
    static constexpr int kDesignClientWidth = 317;
    static constexpr int kDesignClientHeight = 165;

    explicit TMsgForm(QWidget *parent = nullptr);

    QLabel *labelMessage = nullptr;

public slots:
    // The close box and the system close key end the dialog with 2; so does a bkClose button.
    void reject() override;
};
