#pragma once

// What `serload [FILE]` asks for at start: an image to put into the file box, as if chosen with
// Browse.

#include <QString>
#include <QStringList>

struct StartupRequest {
    QString fileName; // absolute; empty when none was given
    QString error;    // why the command line cannot be followed; empty when it can
    bool help = false;
    QString helpText;
    bool version = false; // print "serload VERSION" and end
};

// `arguments` as QCoreApplication::arguments() gives them, the program first. A relative FILE is
// taken from the current folder.
StartupRequest ParseStartupArguments(const QStringList &arguments);
