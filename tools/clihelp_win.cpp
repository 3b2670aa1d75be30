/*
 * Supplies the Windows wording of the command line's help: the description and the text for
 * --journal. Each is looked up through SerloadCli::tr() when called, so a catalogue has to be
 * installed first, and then has its one number filled in. Folders and exit statuses are literal
 * text and have to be kept in step with the program by hand.
 */
#include "tools/clihelp.h"

#include "serial/comport.h"
#include "tools/cliports.h"

// The places are named as Windows users know them (settings/settingspath_win.cpp finds them):
// the roaming application data folder for the settings, the local one for the journal.

QString helpDescription()
{
    // Kept with its %1 unfilled, because the string is the lookup key: a translation has to carry
    // the same %1, or the highest port number has nowhere to go.
    const QString text = SerloadCli::tr(
        "Uploads a map image (IMG file) into a KORVAN GPS device, as the serload window does.\n"
        "\n"
        "The port settings come from Settings.ini (section [ComPort]): the one beside this "
        "program, or\n"
        "%APPDATA%\\serload\\Settings.ini when it is installed. The options below override them "
        "for this run\n"
        "only and nothing is written back; when all six are given, an unreadable Settings.ini "
        "is only\n"
        "warned about. --port takes a COM name, COM1..COM%1, as Windows numbers the ports. A "
        "--baud that is\n"
        "not one of the standard speeds is used as a custom speed.\n"
        "\n"
        "Progress goes to stderr: redrawn in place in a console, one line per tenth otherwise. "
        "The verdict\n"
        "comes last: the success text on stdout, any failure on stderr, followed by a line on "
        "what to check\n"
        "where there is one. Ctrl-C, Ctrl-Break or closing the console cancels: the port is "
        "closed at once\n"
        "and no end marker is sent.\n"
        "\n"
        "Messages are in Hungarian when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES, "
        "LANG) or,\n"
        "with none of these set, when Windows' display language is Hungarian; in English "
        "otherwise.\n"
        "\n"
        "Exit status:\n"
        "  0  the whole image went out and the end marker was sent\n"
        "  1  communication error: the device did not acknowledge a frame in time\n"
        "  2  usage error\n"
        "  3  port error: the port could not be opened, set up or used, or Settings.ini not "
        "read\n"
        "  4  file error: no file name; the file cannot be opened or read (a device, a pipe or "
        "a folder\n"
        "     is no image); or it is 16 MiB + 512 bytes or larger, so that a whole 512-byte "
        "block starts\n"
        "     at 16 MiB or beyond, where three address bytes cannot place it. Also the status of\n"
        "     --journal, --list-ports, --help and --version when the journal cannot be read or\n"
        "     their output cannot be written to stdout (stderr says why)\n"
        "  5  cancelled by Ctrl-C, Ctrl-Break or closing the console");
    // arg() replaces a percent sign followed by a digit, so %APPDATA% comes through unchanged. A
    // highest port of 256, say, would turn COM1..COM%1 into COM1..COM256.
    return text.arg(highestComPort());
}

QString journalHelp(int entries)
{
    // %LOCALAPPDATA% also survives arg(): %L marks a placeholder just when a digit follows, as in
    // %L1, and here a letter does. With 20 entries the text begins "Print the last 20 uploads".
    return SerloadCli::tr(
               "Print the last %1 uploads from the upload journal, oldest first (no FILE "
               "needed); with --json one JSON object a line, as stored. The journal is "
               "uploads.jsonl beside this program, or in %LOCALAPPDATA%\\serload\\ when "
               "it is installed. Exit status 4 when it cannot be read or printed.")
        .arg(entries);
}
