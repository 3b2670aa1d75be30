#pragma once

// The message-dialog routines: ShowMsgForm builds a TMsgForm with a row of bitmap buttons and runs
// it modally; ShowErrorMsg is its one-button error box "Hiba!".

#include "dialogs/msgwnd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Shows the dialog modally and returns the result it was closed with (the button's modal result;
// 2 for the close box, the system close key and a bkClose button). One button per entry of
// `Kinds`, labelled by the same entry of `Captions`; every button of `DefaultKind` is a default
// button.
int ShowMsgForm(const QString &Caption, const QString &Message, TMsgIconType Icon,
                const QList<TBitBtnKind> &Kinds, TBitBtnKind DefaultKind,
                const QStringList &Captions);

// Caption "Hiba!", the stop sign and one button "&Bezár": 1 for the button, 2 for the close box.
int ShowErrorMsg(const QString &Message);

// Test seam: while an answerer is set, ShowMsgForm hands it the finished form instead of running
// it modally, and returns what it returns. An empty function restores the modal path. Returns
// the answerer set before.
using MsgFormAnswerer = std::function<int(TMsgForm &)>;
MsgFormAnswerer setMsgFormAnswerer(MsgFormAnswerer answerer);
