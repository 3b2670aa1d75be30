// The figures of the progress lines: payload rate, time left and how a duration is written.

#include "upload/progresstext.h"

#include <QTest>

// Table-driven checks of the duration text and of the pace worked out from frame counters and
// elapsed milliseconds. Qt Test runs each test function once per row of its _data partner, and the
// two share columns by name and type.
class TestProgressText : public QObject {
    Q_OBJECT

private slots:
    void duration_data();
    void duration();
    void pace_data();
    void pace();
};

void TestProgressText::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing left: 0:00, not 0:0") << qint64(0) << "0:00";
    QTest::newRow("seconds padded to two digits") << qint64(61) << "1:01";
    QTest::newRow("last minute format: 59:59") << qint64(3599) << "59:59";
    QTest::newRow("an hour switches to h:mm:ss") << qint64(3600) << "1:00:00";
    // 36061 s is 10 × 3600 + 61, so both the minute and the second need a leading zero.
    QTest::newRow("minutes padded after the hours") << qint64(36061) << "10:01:01";
}

void TestProgressText::duration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(upload::durationText(seconds), text);
}

void TestProgressText::pace_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("toSend");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("left");

    // A time left of -1 stands for unknown.
    QTest::newRow("no frame through yet: time left unknown")
        << 0LL << 100LL << 5000LL << 0.0 << -1LL;
    QTest::newRow("no time elapsed: no division by zero") << 10LL << 100LL << 0LL << 0.0 << -1LL;
    // 100 frames/s at 51,200 bytes/s puts 512 payload bytes in a frame; the other 1,000 frames
    // take 10 s more.
    QTest::newRow("kB are 1,000 bytes of payload") << 1000LL << 2000LL << 10000LL << 51.2 << 10LL;
    // 7 frames remain at 2000/3 ms each, about 4.67 s, which truncation would turn into 4.
    QTest::newRow("time left rounds to the nearest second")
        << 3LL << 10LL << 2000LL << 0.768 << 5LL;
    QTest::newRow("all through: nothing left") << 100LL << 100LL << 5000LL << 10.24 << 0LL;
    // Having nothing left takes precedence over the unknown case, though no frame and no time has
    // passed.
    QTest::newRow("nothing to send: nothing left") << 0LL << 0LL << 0LL << 0.0 << 0LL;
}

void TestProgressText::pace()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, toSend);
    QFETCH(qint64, elapsedMs);
    QFETCH(double, rate);
    QFETCH(qint64, left);

    upload::UploadCounters counters;
    counters.framesSent = sent;
    counters.framesToSend = toSend;
    const upload::UploadPace pace = upload::uploadPace(counters, elapsedMs);
    // Rates such as 0.768 have no exact binary form, hence the tolerance.
    QVERIFY2(qAbs(pace.kBytesPerSecond - rate) < 1e-9,
             qPrintable(QString::number(pace.kBytesPerSecond)));
    QCOMPARE(pace.secondsLeft, left);
}

QTEST_GUILESS_MAIN(TestProgressText)
#include "tst_progresstext.moc"
