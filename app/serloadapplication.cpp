/*
 * Wraps Qt's event delivery in a catch for all exceptions, so that one thrown by a handler does
 * not unwind through the event loop.
 */
#include "app/serloadapplication.h"

#include "dialogs/errorbox.h"

#include <exception>

SerloadApplication::SerloadApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool SerloadApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowErrorReport(error);
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unexpected error"));
    }
    // After an exception the event counts as not handled.
    return false;
}
