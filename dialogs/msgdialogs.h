#pragma once

// The message-dialog routines: ShowMsgForm builds a TMsgForm with a row of bitmap buttons and runs
// it modally; ShowErrorMsg is its one-button error box "Hiba!".

#include "dialogs/modalanswer.h"
#include "dialogs/msgwnd.h"

#include <QList>
#include <QString>
#include <QStringList>

// Shows the dialog modally and returns the result it was closed with (the button's modal result;
// 2 for the close box, the system close key and a bkClose button). One button per entry of
// `Kinds`, labelled by the same entry of `Captions`; every button of `DefaultKind` is a default
// button.
int ShowMsgForm(const QString &Caption, const QString &Message, TMsgIconType Icon,
                const QList<TBitBtnKind> &Kinds, TBitBtnKind DefaultKind,
                const QStringList &Captions);

// Caption "Hiba!", the stop sign and one button "&Bezár": 1 for the button, 2 for the close box.
int ShowErrorMsg(const QString &Message);

// Test seam (dialogs/modalanswer.h): while set, ShowMsgForm hands the finished form to the
// answerer instead of running it modally, and returns what it returns. Returns the answerer set
// before.
using MsgFormAnswerer = ModalAnswerer<TMsgForm>::Function;
MsgFormAnswerer setMsgFormAnswerer(MsgFormAnswerer answerer);
