// FreedesktopSignals against fake desktop services on a private session bus of the test's own: a
// notification service that records what it is asked (and can hold its answers back), and a
// listener for the task bar's LauncherEntry updates. The bus has no service files, so nothing
// of the machine's own desktop answers in the fakes' place. A second run of this program, with
// a session bus address that leads nowhere, checks that nothing happens without a bus.

#include "app/desktopsignals_unix.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000; // generous: the machine may be busy; a hang still fails the test

const QString kFakeConnection = QStringLiteral("fake");
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kTestInterface = QStringLiteral("org.serload.DesktopSignalsTest");
// Set in the second run, which has no session bus.
const char kWithoutBusVariable[] = "SERLOAD_TEST_WITHOUT_BUS";

// A bus like a desktop session's, but nothing on it is started on demand.
const char kBusConfig[] = R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context='default'>
    <allow send_destination='*' eavesdrop='true'/>
    <allow eavesdrop='true'/>
    <allow own='*'/>
  </policy>
</busconfig>
)";

struct NotifyCall {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

// org.freedesktop.Notifications as a notification daemon offers it. Like a real one it gives a
// new notification a fresh id and a replacing one the id it replaces.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls;
    bool holdReplies = false;
    QList<QDBusMessage> held; // the calls not answered yet, when holding

    void reset()
    {
        calls.clear();
        held.clear();
        holdReplies = false;
        m_nextId = 41;
    }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (holdReplies) {
            setDelayedReply(true);
            held.append(message());
            return 0;
        }
        return replacesId != 0 ? replacesId : m_nextId++;
    }

private:
    uint m_nextId = 41;
};

struct LauncherUpdate {
    QString appUri;
    QVariantMap properties;
};

// What the task bar hears, and the markers that tell when it has heard everything sent before.
class Listener : public QObject {
    Q_OBJECT
public:
    QList<LauncherUpdate> updates;
    int markers = 0;

public slots:
    void update(const QString &appUri, const QVariantMap &properties)
    {
        updates.append({appUri, properties});
    }
    void marker() { ++markers; }
};

} // namespace

class TestDesktopSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void notification_data();
    void notification();
    void notificationWithoutService();
    void notificationAnswersLate();

    void progress_data();
    void progress();
    void progressOfAWholeUpload();

    void withoutSessionBus();

private:
    static bool withoutBus() { return qEnvironmentVariableIsSet(kWithoutBusVariable); }
    QDBusConnection fake() const { return QDBusConnection(kFakeConnection); }
    bool waitForClientMarker();
    bool waitForFakeMarker();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    FakeNotifications m_notifications;
    Listener m_onFake;   // listens on the fake services' connection
    Listener m_onClient; // listens on the session bus connection FreedesktopSignals uses
};

void TestDesktopSignals::initTestCase()
{
    if (withoutBus())
        return;
    QVERIFY(m_dir.isValid());
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString::fromUtf8(kBusConfig).arg(m_dir.path()).toUtf8());
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--config-file=") + config.fileName()});
    if (!m_daemon->waitForStarted(kWaitMs))
        QSKIP(qPrintable(QStringLiteral("dbus-daemon cannot be started: ") +
                         m_daemon->errorString()));
    QVERIFY2(QTest::qWaitFor([&] { return m_daemon->canReadLine(); }, kWaitMs),
             m_daemon->readAllStandardError().constData());
    const QString address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    QVERIFY(!address.isEmpty());

    // Before anything asks for the session bus: from here on it is ours.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QDBusConnection client = QDBusConnection::sessionBus();
    QVERIFY(client.isConnected());
    QDBusConnection fake = QDBusConnection::connectToBus(address, kFakeConnection);
    QVERIFY(fake.isConnected());

    QVERIFY(
        fake.registerObject(kNotificationsPath, &m_notifications, QDBusConnection::ExportAllSlots));
    QVERIFY(fake.connect(QString(), QString(), kLauncherInterface, QStringLiteral("Update"),
                         &m_onFake, SLOT(update(QString, QVariantMap))));
    QVERIFY(fake.connect(QString(), QString(), kTestInterface, QStringLiteral("FromClient"),
                         &m_onFake, SLOT(marker())));
    QVERIFY(client.connect(QString(), QString(), kTestInterface, QStringLiteral("FromFake"),
                           &m_onClient, SLOT(marker())));
    // A round trip on each connection: the bus has taken the match rules asked for before it.
    QVERIFY(fake.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
    QVERIFY(client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
}

void TestDesktopSignals::init()
{
    // No warning of any kind: a desktop that does not answer is no reason to write to the log.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    if (withoutBus() || !m_daemon)
        return;
    fake().unregisterService(kNotificationsService);
    m_notifications.reset();
    m_onFake.updates.clear();
}

void TestDesktopSignals::cleanupTestCase()
{
    if (!m_daemon)
        return;
    QDBusConnection::disconnectFromBus(kFakeConnection);
    m_daemon->kill();
    m_daemon->waitForFinished(kWaitMs);
}

// A signal sent on the session bus connection after everything FreedesktopSignals sent: once the
// fake side has it, it has all that came before.
bool TestDesktopSignals::waitForClientMarker()
{
    const int before = m_onFake.markers;
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        QStringLiteral("/"), kTestInterface, QStringLiteral("FromClient")));
    return QTest::qWaitFor([&] { return m_onFake.markers > before; }, kWaitMs);
}

// The other way: once the client has this, it has handled every answer the fake sent before.
bool TestDesktopSignals::waitForFakeMarker()
{
    const int before = m_onClient.markers;
    fake().send(QDBusMessage::createSignal(QStringLiteral("/"), kTestInterface,
                                           QStringLiteral("FromFake")));
    return QTest::qWaitFor([&] { return m_onClient.markers > before; }, kWaitMs);
}

void TestDesktopSignals::notification_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("urgency");
    QTest::newRow("finished: normal") << false << 1;
    QTest::newRow("failed: critical") << true << 2;
}

// Every field as the service gets it, then a second notification that replaces the first.
void TestDesktopSignals::notification()
{
    QFETCH(bool, failed);
    QFETCH(int, urgency);
    QVERIFY(fake().registerService(kNotificationsService));
    FreedesktopSignals desktop;
    const QString summary = QStringLiteral("Árvíztűrő tükörfúrógép");
    const QString body = QStringLiteral("first line\nsecond line");
    desktop.notify(summary, body, failed);

    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.calls.size(), 1, kWaitMs);
    const NotifyCall first = m_notifications.calls.at(0);
    QCOMPARE(first.appName, QStringLiteral("serload"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.appIcon, QStringLiteral("serload"));
    QCOMPARE(first.summary, summary);
    QCOMPARE(first.body, body);
    QVERIFY(first.actions.isEmpty());
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")),
             QVariant(QStringLiteral("serload")));
    // Notification daemons read the urgency as a byte and nothing else.
    const QVariant sentUrgency = first.hints.value(QStringLiteral("urgency"));
    QCOMPARE(sentUrgency.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(int(sentUrgency.value<uchar>()), urgency);

    QTRY_COMPARE_WITH_TIMEOUT(desktop.notificationId(), 41u, kWaitMs);
    desktop.notify(QStringLiteral("again"), QString(), !failed);
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.calls.size(), 2, kWaitMs);
    const NotifyCall second = m_notifications.calls.at(1);
    QCOMPARE(second.replacesId, 41u);
    QCOMPARE(second.summary, QStringLiteral("again"));
    QCOMPARE(second.body, QString());
    QCOMPARE(int(second.hints.value(QStringLiteral("urgency")).value<uchar>()), 3 - urgency);
}

// Nobody owns the name: the call fails quietly, and a service that comes later gets a
// notification of its own, not one that replaces a made-up id.
void TestDesktopSignals::notificationWithoutService()
{
    FreedesktopSignals desktop;
    desktop.notify(QStringLiteral("nobody"), QStringLiteral("listens"), true);
    QVERIFY(waitForClientMarker()); // the bus has turned the call away before the name is taken
    QVERIFY(fake().registerService(kNotificationsService));
    desktop.notify(QStringLiteral("somebody"), QStringLiteral("listens"), false);
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.calls.size(), 1, kWaitMs);
    QCOMPARE(m_notifications.calls.at(0).summary, QStringLiteral("somebody"));
    QCOMPARE(m_notifications.calls.at(0).replacesId, 0u);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.notificationId(), 41u, kWaitMs);
}

// A service that takes its time: notify() returns at once (the fake answers on this very thread,
// so a call that waited would wait out D-Bus's 25 s timeout), and when the answers come in the
// wrong order the later notification's id stays.
void TestDesktopSignals::notificationAnswersLate()
{
    m_notifications.holdReplies = true;
    QVERIFY(fake().registerService(kNotificationsService));
    FreedesktopSignals desktop;
    QElapsedTimer timer;
    timer.start();
    desktop.notify(QStringLiteral("first"), QString(), false);
    desktop.notify(QStringLiteral("second"), QString(), false);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.held.size(), 2, kWaitMs);
    QCOMPARE(m_notifications.calls.at(1).replacesId, 0u); // no answer yet, nothing to replace
    QCOMPARE(desktop.notificationId(), 0u);

    fake().send(m_notifications.held.at(1).createReply(QVariant::fromValue(7u)));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.notificationId(), 7u, kWaitMs);
    fake().send(m_notifications.held.at(0).createReply(QVariant::fromValue(6u)));
    QVERIFY(waitForFakeMarker());
    QCOMPARE(desktop.notificationId(), 7u);
}

void TestDesktopSignals::progress_data()
{
    // Steps: a fraction for showProgress(), "hide" for hideProgress(). Each row ends with the
    // object going away, which takes a bar still shown away too.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // "<progress> shown|hidden", update by update

    QTest::newRow("a first value")
        << QStringList{"0.25"} << QStringList{"0.25 shown", "0.25 hidden"};
    QTest::newRow("a first value of 0") << QStringList{"0"} << QStringList{"0 shown", "0 hidden"};
    QTest::newRow("less than 1 % held back")
        << QStringList{"0.1", "0.105", "0.1099", "0.11", "0.115"}
        << QStringList{"0.1 shown", "0.11 shown", "0.11 hidden"};
    QTest::newRow("1 % back") << QStringList{"0.5", "0.495", "0.49"}
                              << QStringList{"0.5 shown", "0.49 shown", "0.49 hidden"};
    QTest::newRow("the end always")
        << QStringList{"0.995", "1", "1"} << QStringList{"0.995 shown", "1 shown", "1 hidden"};
    QTest::newRow("out of range") << QStringList{"1.5", "-0.2"}
                                  << QStringList{"1 shown", "0 shown", "0 hidden"};
    QTest::newRow("not a number") << QStringList{"nan", "0.2", "nan"}
                                  << QStringList{"0.2 shown", "0.2 hidden"};
    QTest::newRow("hidden") << QStringList{"0.3", "hide"} << QStringList{"0.3 shown", "0.3 hidden"};
    QTest::newRow("hidden when not shown") << QStringList{"hide"} << QStringList{};
    QTest::newRow("hidden twice") << QStringList{"0.3", "hide", "hide"}
                                  << QStringList{"0.3 shown", "0.3 hidden"};
    QTest::newRow("shown again after hiding")
        << QStringList{"0.3", "hide", "0.3", "0.301"}
        << QStringList{"0.3 shown", "0.3 hidden", "0.3 shown", "0.3 hidden"};
}

void TestDesktopSignals::progress()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    {
        FreedesktopSignals desktop;
        for (const QString &step : steps) {
            if (step == QLatin1String("hide"))
                desktop.hideProgress();
            else if (step == QLatin1String("nan"))
                desktop.showProgress(qQNaN());
            else
                desktop.showProgress(step.toDouble());
        }
    }
    QVERIFY(waitForClientMarker());

    QStringList heard;
    for (const LauncherUpdate &update : std::as_const(m_onFake.updates)) {
        QCOMPARE(update.appUri, QStringLiteral("application://serload.desktop"));
        const QVariant progress = update.properties.value(QStringLiteral("progress"));
        const QVariant visible = update.properties.value(QStringLiteral("progress-visible"));
        QCOMPARE(progress.metaType(), QMetaType::fromType<double>());
        QCOMPARE(visible.metaType(), QMetaType::fromType<bool>());
        heard << QStringLiteral("%1 %2")
                     .arg(progress.toDouble())
                     .arg(visible.toBool() ? "shown" : "hidden");
    }
    QCOMPARE(heard, expected);
}

// Ten thousand frames' reports: one update per whole percent, none lost to rounding.
void TestDesktopSignals::progressOfAWholeUpload()
{
    constexpr int kFrames = 10000;
    FreedesktopSignals desktop;
    for (int frame = 0; frame <= kFrames; ++frame)
        desktop.showProgress(double(frame) / kFrames);
    desktop.hideProgress();
    QVERIFY(waitForClientMarker());

    const QList<LauncherUpdate> &updates = m_onFake.updates;
    QCOMPARE(updates.size(), 102);
    for (int percent = 0; percent <= 100; ++percent) {
        const QVariantMap &properties = updates.at(percent).properties;
        QCOMPARE(properties.value(QStringLiteral("progress")).toDouble(),
                 double(percent * kFrames / 100) / kFrames);
        QCOMPARE(properties.value(QStringLiteral("progress-visible")).toBool(), true);
    }
    QCOMPARE(updates.last().properties.value(QStringLiteral("progress-visible")).toBool(), false);
}

// Without a session bus: this program again, with an address that leads nowhere. There nothing
// may block, warn or crash.
void TestDesktopSignals::withoutSessionBus()
{
    if (withoutBus()) {
        FreedesktopSignals desktop;
        QElapsedTimer timer;
        timer.start();
        desktop.showProgress(0.5);
        desktop.notify(QStringLiteral("summary"), QStringLiteral("body"), true);
        desktop.hideProgress();
        desktop.notify(QStringLiteral("summary"), QStringLiteral("body"), false);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!QDBusConnection::sessionBus().isConnected()); // the case is the one meant
        QCoreApplication::processEvents();
        QCOMPARE(desktop.notificationId(), 0u);
        return;
    }
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kWithoutBusVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("withoutSessionBus")});
    QVERIFY(run.waitForFinished(kWaitMs));
    const QByteArray output = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

QTEST_GUILESS_MAIN(TestDesktopSignals)
#include "tst_desktopsignals.moc"
