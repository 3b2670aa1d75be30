// idlecpu: what a port watcher costs while nothing happens. It watches the real /dev (and the
// folders of a settings file's [Devices] entries, when given one) for SECONDS and reports the CPU
// time it used, user and system, as a share of one core, against the target of 0.5 %. Plugging
// an adapter in meanwhile is allowed: the scans it sets off are counted and shown.
//
//   idlecpu [--seconds N] [--settings PATH]     (N defaults to 60)

#include "serial/portnames.h"
#include "serial/portwatcher.h"
#include "settings/portsettingsfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr double kTargetPercent = 0.5;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long to watch."),
                      QStringLiteral("N"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("settings"),
                      QStringLiteral("A Settings.ini whose [Devices] entries are watched too."),
                      QStringLiteral("PATH")});
    parser.process(app);
    bool ok = false;
    const int seconds = parser.value(QStringLiteral("seconds")).toInt(&ok);
    if (!ok || seconds < 1) {
        std::fprintf(stderr, "idlecpu: --seconds needs a positive whole number\n");
        return 2;
    }

    PortNameTable names;
    if (parser.isSet(QStringLiteral("settings")))
        LoadDevicesSection(names, parser.value(QStringLiteral("settings")));
    PortWatcher watcher(names);
    int scans = 0;
    QObject::connect(&watcher, &PortWatcher::scanned, &app, [&scans] { ++scans; });
    watcher.start();

    // Measured from here: the first scan is start-up, not idling.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = clock.nsecsElapsed() / 1e9;

    const double percent = 100.0 * cpu / wall;
    std::printf("port watcher idle %.0f s, %lld watches, %d scans: CPU %.3f%% of one core "
                "(target < %.1f%%) %s\n",
                wall, static_cast<long long>(watcher.watchedPaths().size()), scans, percent,
                kTargetPercent, percent < kTargetPercent ? "PASS" : "MISS");
    return 0;
}
