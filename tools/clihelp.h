#pragma once

// What serload-cli's --help says of the system it runs on: where Settings.ini and the journal
// live, which port names --port takes, what cancels a run and what decides the language.
// clihelp_<platform>.cpp. Each platform words its texts whole: their sentences differ throughout,
// and a whole paragraph translates better than one pieced together from parts.

#include <QString>

// The description above the options, in the run's language.
QString helpDescription();
// --journal's help: what it prints (the last `entries` uploads without --all) and where the
// journal is.
QString journalHelp(int entries);
