// Windows' sleep inhibitor against the system's own record of the thread's execution state: a
// call without ES_CONTINUOUS changes no continuous request and returns the one in force, which
// is how the test reads it. An upload holds ES_SYSTEM_REQUIRED continuously; its end, a second
// release and the window's going leave ES_CONTINUOUS alone.

#include "app/sleepinhibitor.h"

#include <QTest>

#include <memory>

#include <windows.h>

namespace {

EXECUTION_STATE stateInForce()
{
    return SetThreadExecutionState(0);
}

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
constexpr EXECUTION_STATE kReleased = ES_CONTINUOUS;

} // namespace

class TestSleepInhibitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void steps_data();
    void steps();
};

void TestSleepInhibitor::initTestCase()
{
    // A continuous state of the test's own to start from.
    SetThreadExecutionState(kReleased);
    QCOMPARE(stateInForce(), kReleased);
}

void TestSleepInhibitor::steps_data()
{
    // Steps: "acquire", "release", "destroy" (the inhibitor goes, as with the window); after each
    // the state in force.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<uint>>("states");

    QTest::newRow("an upload") << QStringList{"acquire", "release"}
                               << QList<uint>{kAwake, kReleased};
    QTest::newRow("a second acquire adds nothing, a second release neither")
        << QStringList{"acquire", "acquire", "release", "release"}
        << QList<uint>{kAwake, kAwake, kReleased, kReleased};
    QTest::newRow("released when it goes while held")
        << QStringList{"acquire", "destroy"} << QList<uint>{kAwake, kReleased};
    QTest::newRow("a release with nothing held")
        << QStringList{"release", "acquire"} << QList<uint>{kReleased, kAwake};
}

void TestSleepInhibitor::steps()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<uint>, states);
    std::unique_ptr<SleepInhibitor> inhibitor = makeSleepInhibitor();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps.at(i) == QLatin1String("acquire"))
            inhibitor->acquire();
        else if (steps.at(i) == QLatin1String("release"))
            inhibitor->release();
        else
            inhibitor.reset();
        QCOMPARE(uint(stateInForce()), states.at(i));
    }
    inhibitor.reset();
    QCOMPARE(stateInForce(), kReleased);
}

QTEST_GUILESS_MAIN(TestSleepInhibitor)
#include "tst_sleepinhibitor.moc"
