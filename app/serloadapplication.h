#pragma once

#include <QApplication>

// The application object: hands any exception that leaves an event handler to the default error
// report (dialogs/errorbox.h), and the program carries on.
class SerloadApplication : public QApplication {
    Q_OBJECT
public:
    SerloadApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
