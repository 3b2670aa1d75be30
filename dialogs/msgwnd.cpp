#include "dialogs/msgwnd.h"

#include <QLabel>

TMsgForm::TMsgForm(QWidget *parent) : TMsgBox(parent, dialogFont())
{
    setObjectName(QStringLiteral("MsgForm"));

    labelMessage = createTextLabel(QStringLiteral("labelMessage"), QStringLiteral("labelMessage"),
                                   Qt::AlignHCenter | Qt::AlignTop);
    labelMessage->setGeometry(96, 24, 193, 65);
    createIconBox(QRect(16, 26, 64, 64));

    // The dialog is parentless and unmoved, so QDialog centres it on the screen when shown.
    setClientSize(kDesignClientWidth, kDesignClientHeight);
}

void TMsgForm::reject()
{
    done(2);
}
