// The layouts' faces as this system sets them, on the platform that really draws the window (on
// Windows its own font database, where "MS Sans Serif" is a bitmap face): each must come out at
// the layout's pixel size, and at the sizes 125 % and 150 % scaling ask for, in the face asked for
// or one of its named stand-ins, never in whatever face the system falls back on.
#include "controls/toolfonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QStringList>
#include <QTest>

#include <cmath>

class TestLayoutFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scalesInANamedFace_data();
    void scalesInANamedFace();
};

void TestLayoutFonts::initTestCase()
{
    installFontSubstitutes();
}

void TestLayoutFonts::scalesInANamedFace_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    struct Use {
        const char *what;
        const char *face;
        int pixelSize;
        bool bold;
    };
    const Use uses[] = {
        {"instruction lines", "MS Sans Serif", 19, true},
        {"buttons", "MS Sans Serif", 13, true},
        {"message dialogs", "MS Sans Serif", 11, true},
        {"setup dialog", "MS Sans Serif", 11, false},
        {"file box and status line", "Tahoma", 11, false},
        {"position", "Tahoma", 13, true},
    };
    for (const Use &use : uses) {
        for (int percent : {100, 125, 150}) {
            const int scaled = int(std::lround(use.pixelSize * percent / 100.0));
            QTest::addRow("%s at %d %%: %d px", use.what, percent, scaled)
                << QString::fromLatin1(use.face) << scaled << use.bold;
        }
    }
}

void TestLayoutFonts::scalesInANamedFace()
{
    QFETCH(QString, face);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    const QFont font = layoutFont(face, pixelSize, bold);
    const QFontInfo info(font);
    QStringList named = font.families();
    for (const QString &family : font.families())
        named += QFont::substitutes(family);
    QVERIFY2(named.contains(info.family(), Qt::CaseInsensitive),
             qPrintable(QStringLiteral("%1 was set in %2, none of %3")
                            .arg(face, info.family(), named.join(QStringLiteral(", ")))));
    // A bitmap face gives its nearest cut instead of the size asked for.
    QCOMPARE(info.pixelSize(), pixelSize);
    QCOMPARE(info.bold(), bold);
}

QTEST_MAIN(TestLayoutFonts)
#include "tst_layoutfonts.moc"
