#pragma once

// The default error report: what escapes an event handler ends up in a modal error box titled
// with the program's name, and the program carries on. SerloadApplication::notify()
// (app/serloadapplication.h) is where such errors are caught.

#include "dialogs/modalanswer.h"
#include "dialogs/msgbox.h"

#include <QString>
#include <exception>

class QLabel;

// Raised to abandon an operation without telling the user: the report swallows it.
class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// The report's caption: the executable's file name up to its first full stop, the first character
// as it is and the rest in lower case ("SERLOAD.EXE" gives "Serload").
QString ErrorReportTitle(const QString &executablePath);

// The message with a full stop added when its last character sorts after "." (letters, digits);
// one ending in ".", "!", ")" or a blank, and the empty message, are left as they are.
QString ErrorReportMessage(const QString &msg);

// The error box: stop sign, message, an optional hint as a second paragraph, one OK button.
class TErrorBox : public TMsgBox {
    Q_OBJECT
public:
    TErrorBox(const QString &title, const QString &message, const QString &hint);

    QLabel *labelMessage = nullptr;
    QLabel *labelHint = nullptr;
    TBitBtn *btnOK = nullptr;
};

// Shows the box modally (title from the running executable). An EAbort shows nothing; an
// EComPort shows its message and, beneath it, its hint.
void ShowErrorReport(const std::exception &error);
void ShowErrorReport(const QString &message, const QString &hint = {});

// Test seam (dialogs/modalanswer.h): while set, the finished box goes to the answerer instead of
// being run modally. Returns the answerer set before.
using ErrorReportAnswerer = ModalAnswerer<TErrorBox, void>::Function;
ErrorReportAnswerer setErrorReportAnswerer(ErrorReportAnswerer answerer);
