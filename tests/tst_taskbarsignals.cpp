// TaskbarSignals, the decisions of Windows' desktop signals, against a shell that records what it
// is asked: the task bar button takes the bar only once the shell has made it, and then the bar
// as it stands; the notification-area icon is there for its message alone. The same on both
// systems; the calls themselves are Windows' (desktopsignals_win.cpp).

#include "app/taskbarsignals.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000; // generous: the machine may be busy; a hang still fails the test

class RecordingShell : public TaskbarShell {
public:
    explicit RecordingShell(QStringList &calls) : m_calls(calls) {}

    void setProgress(double fraction) override
    {
        m_calls << QStringLiteral("progress %1").arg(fraction);
    }
    void clearProgress() override { m_calls << QStringLiteral("clear"); }
    void showMessage(const QString &summary, const QString &body, bool failed) override
    {
        m_calls << QStringLiteral("message %1|%2|%3")
                       .arg(summary, body,
                            failed ? QStringLiteral("critical") : QStringLiteral("normal"));
    }
    void hideMessage() override { m_calls << QStringLiteral("hide message"); }

private:
    QStringList &m_calls;
};

const QString kSummary = QStringLiteral("Sikeres feltöltés");
const QString kBody = QStringLiteral("1024 blokk\n12 perc");

} // namespace

class TestTaskbarSignals : public QObject {
    Q_OBJECT

private slots:
    void progress_data();
    void progress();
    void message_data();
    void message();
};

void TestTaskbarSignals::progress_data()
{
    // Steps: a fraction for showProgress(), "nan", "hide" for hideProgress(), "button" for the
    // shell's word that it made the button. Each row ends with the object going away.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing before the button")
        << QStringList{"0.25", "0.5", "hide"} << QStringList{};
    QTest::newRow("the bar as it stands when the button comes")
        << QStringList{"0.25", "0.5", "button"} << QStringList{"progress 0.5", "clear"};
    QTest::newRow("hidden before the button comes")
        << QStringList{"0.5", "hide", "button"} << QStringList{};
    QTest::newRow("whole percents, the end always")
        << QStringList{"button", "0.1", "0.105", "0.11", "0.995", "1", "1"}
        << QStringList{"progress 0.1", "progress 0.11", "progress 0.995", "progress 1", "clear"};
    QTest::newRow("out of range, not a number") << QStringList{"button", "nan", "1.5", "-0.2"}
                                                << QStringList{"progress 1", "progress 0", "clear"};
    QTest::newRow("the button made again shows the bar again")
        << QStringList{"button", "0.3", "button", "0.305"}
        << QStringList{"progress 0.3", "progress 0.3", "clear"};
    QTest::newRow("the button made again after hiding stays bare")
        << QStringList{"button", "0.3", "hide", "button", "hide"}
        << QStringList{"progress 0.3", "clear"};
    QTest::newRow("shown again after hiding")
        << QStringList{"button", "0.3", "hide", "0.3"}
        << QStringList{"progress 0.3", "clear", "progress 0.3", "clear"};
}

void TestTaskbarSignals::progress()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QStringList calls;
    {
        auto shell = std::make_unique<RecordingShell>(calls);
        RecordingShell *shellSeen = shell.get();
        TaskbarSignals desktop(std::move(shell));
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("button"))
                emit shellSeen->buttonCreated();
            else if (step == QLatin1String("hide"))
                desktop.hideProgress();
            else if (step == QLatin1String("nan"))
                desktop.showProgress(qQNaN());
            else
                desktop.showProgress(step.toDouble());
        }
    }
    QCOMPARE(calls, expected);
}

void TestTaskbarSignals::message_data()
{
    // Steps: "notify" (a finished upload), "notify failed", "click" for the user's click on the
    // message, "wait" until the icon's time is up. Each row ends with the object going away.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QString normal = QStringLiteral("message %1|%2|normal").arg(kSummary, kBody);
    const QString critical = QStringLiteral("message %1|%2|critical").arg(kSummary, kBody);
    const QString hide = QStringLiteral("hide message");
    QTest::newRow("the icon goes after its time")
        << QStringList{"notify", "wait"} << QStringList{normal, hide};
    QTest::newRow("a failure's message is critical")
        << QStringList{"notify failed", "wait"} << QStringList{critical, hide};
    QTest::newRow("a later message replaces it; the icon goes once")
        << QStringList{"notify", "notify failed", "wait"} << QStringList{normal, critical, hide};
    QTest::newRow("clicked: the icon goes at once")
        << QStringList{"notify", "click", "click"} << QStringList{normal, hide};
    QTest::newRow("a message after the icon went")
        << QStringList{"notify", "click", "notify failed"}
        << QStringList{normal, hide, critical, hide};
    QTest::newRow("the window goes while the icon is there")
        << QStringList{"notify"} << QStringList{normal, hide};
    QTest::newRow("a click without a message") << QStringList{"click"} << QStringList{};
}

void TestTaskbarSignals::message()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    // Rows that wait get a short time; the others one that cannot run out while they run.
    const int iconMs = steps.contains(QStringLiteral("wait")) ? 20 : 600000;
    QStringList calls;
    {
        auto shell = std::make_unique<RecordingShell>(calls);
        RecordingShell *shellSeen = shell.get();
        TaskbarSignals desktop(std::move(shell), iconMs);
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("notify"))
                desktop.notify(kSummary, kBody, false);
            else if (step == QLatin1String("notify failed"))
                desktop.notify(kSummary, kBody, true);
            else if (step == QLatin1String("click"))
                emit shellSeen->messageClicked();
            else if (step == QLatin1String("wait"))
                QTRY_VERIFY_WITH_TIMEOUT(calls.endsWith(QStringLiteral("hide message")), kWaitMs);
        }
    }
    QCOMPARE(calls, expected);
}

QTEST_GUILESS_MAIN(TestTaskbarSignals)
#include "tst_taskbarsignals.moc"
