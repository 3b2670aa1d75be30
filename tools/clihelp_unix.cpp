/*
 * Supplies the Linux wording of the command line's help: the description and the text for
 * --journal. Both are looked up through SerloadCli::tr() when called, so a catalogue has to be
 * installed before the call. Paths, port names and exit statuses are literal text, so a change to
 * them elsewhere has to be repeated here.
 */
#include "tools/clihelp.h"

#include "tools/cliports.h"

QString helpDescription()
{
    // The compiler joins these literals into one string, so lines end where \n stands, not where
    // the source breaks. The joined string is the lookup key: changing a character loses its
    // translation until the catalogue follows. The limit under status 4: 16 MiB is 16777216, one
    // more than three bytes can hold, and 16777728 bytes is the smallest size with a whole block
    // starting there.
    return SerloadCli::tr(
        "Uploads a map image (IMG file) into a KORVAN GPS device, as the serload window does.\n"
        "\n"
        "The port settings come from Settings.ini (section [ComPort], and [Devices] for the device "
        "behind\n"
        "each COM name): beside this program, or in ~/.config/serload/ when it is installed. The "
        "options\n"
        "below override them for this run only and nothing is written back; when all six are "
        "given, "
        "an\n"
        "unreadable Settings.ini is only warned about. --port takes a COM name (COM1..COM16) or a "
        "device\n"
        "path such as /dev/ttyUSB0 or /dev/pts/3. A --baud that is not one of the standard speeds "
        "is "
        "used\n"
        "as a custom speed.\n"
        "\n"
        "Progress goes to stderr: redrawn in place on a terminal, one line per tenth otherwise. "
        "The "
        "verdict\n"
        "comes last: the success text on stdout, any failure on stderr, followed by a line on what "
        "to\n"
        "check where there is one. Ctrl-C or SIGTERM cancels: the port is closed at once and no "
        "end\n"
        "marker is sent.\n"
        "\n"
        "Messages are in Hungarian when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES, "
        "LANG), "
        "in\n"
        "English otherwise.\n"
        "\n"
        "Exit status:\n"
        "  0  the whole image went out and the end marker was sent\n"
        "  1  communication error: the device did not acknowledge a frame in time\n"
        "  2  usage error\n"
        "  3  port error: the port could not be opened, set up or used, or Settings.ini not read\n"
        "  4  file error: no file name; the file cannot be opened or read (a device, a pipe or a "
        "folder\n"
        "     is no image); or it is 16 MiB + 512 bytes or larger, so that a whole 512-byte block "
        "starts\n"
        "     at 16 MiB or beyond, where three address bytes cannot place it. Also the status of\n"
        "     --journal, --list-ports, --help and --version when the journal cannot be read or\n"
        "     their output cannot be written to stdout (stderr says why)\n"
        "  5  cancelled by a signal");
}

QString journalHelp(int entries)
{
    // The number goes in after the lookup, so one catalogue entry serves any count.
    return SerloadCli::tr(
               "Print the last %1 uploads from the upload journal, oldest first (no FILE "
               "needed); with --json one JSON object a line, as stored. The journal is "
               "uploads.jsonl beside this program, or in ~/.local/state/serload/ when it "
               "is installed. Exit status 4 when it cannot be read or printed.")
        .arg(entries);
}
