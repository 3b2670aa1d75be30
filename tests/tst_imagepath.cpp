// ImagePath, an image's path as bytes: what people are shown for a name that is no UTF-8, the
// trip through a QString and back, the bytes of a dropped file URL and of the command line.

#include "upload/imagepath.h"

#include <QDir>
#include <QTest>
#include <QUrl>

using upload::ImagePath;

// Table-driven checks that ImagePath loses no byte of a file name on any way in or out. The two
// _data() methods fill rows that names() and fromFileUrl() fetch by column name, so the column
// names and types must agree between each pair. Expected values are spelled as raw bytes on the
// native side and as QString on the shown side, which keeps the two apart. No row opens a file, so
// the paths need not exist.
class TestImagePath : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void fromFileUrl_data();
    void fromFileUrl();
    void commandLineKeepsBytes();
    void absolute();
};

void TestImagePath::names_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("text");

    QTest::newRow("UTF-8 accents: shown as they read")
        << QByteArray("/maps/t\xc3\xa9rk\xc3\xa9p.img") << QStringLiteral("/maps/térkép.img")
        << true;
    // E9 would lead a three-byte sequence, but the r (0x72) after it is no continuation byte, so
    // E9 alone is marked and the r stays a letter.
    QTest::newRow("Latin-1: each odd byte as \\xHH, not a lookalike")
        << QByteArray("/maps/t\xe9rk\xe9p.img") << QStringLiteral("/maps/t\\xE9rk\\xE9p.img")
        << false;
    // EF BF BD is the valid encoding of U+FFFD, so finding that character in decoded text does not
    // prove that a byte was undecodable.
    QTest::newRow("a real U+FFFD in the name is no odd byte")
        << QByteArray("/maps/a\xef\xbf\xbd.img") << QStringLiteral("/maps/a\uFFFD.img") << true;
    // E2 asks for two continuation bytes and gets only 82 before the space, so both are marked
    // while the é before and the space after survive.
    QTest::newRow("a sequence cut short: only its bytes marked, the rest decoded")
        << QByteArray("\xc3\xa9\xe2\x82 x.img") << QStringLiteral("é\\xE2\\x82 x.img") << false;
    // C0 AF carries the bits of 0x2F, so a lenient decoder would put a path separator into the
    // name.
    QTest::newRow("an overlong slash is no slash")
        << QByteArray("a\xc0\xaf.img") << QStringLiteral("a\\xC0\\xAF.img") << false;
    // ED B3 A9 carries the bits of U+DCE9, a lone low surrogate, which UTF-8 forbids; names() also
    // wants these same three bytes back after the trip through QString.
    QTest::newRow("an encoded surrogate is no character")
        << QByteArray("a\xed\xb3\xa9.img") << QStringLiteral("a\\xED\\xB3\\xA9.img") << false;
    // U+1F5FA takes two UTF-16 units in a QString, a proper surrogate pair that must not be taken
    // for odd bytes.
    QTest::newRow("four-byte UTF-8 kept whole")
        << QByteArray("\xf0\x9f\x97\xba.img") << QStringLiteral("\U0001F5FA.img") << true;
    QTest::newRow("odd byte at the very end")
        << QByteArray("map.im\xff") << QStringLiteral("map.im\\xFF") << false;
}

void TestImagePath::names()
{
    QFETCH(QByteArray, native);
    QFETCH(QString, display);
    QFETCH(bool, text);

    const ImagePath path = ImagePath::fromNative(native);
    QCOMPARE(path.native(), native);
    QCOMPARE(path.displayText(), display);
    QCOMPARE(path.isText(), text);
    // Through a QString and back, byte for byte, whatever the name holds.
    QCOMPARE(ImagePath(path.toString()).native(), native);
    // A UTF-8 name is its own text, so text-only callers see the plain name.
    if (text)
        QCOMPARE(path.toString(), display);
}

void TestImagePath::fromFileUrl_data()
{
    QTest::addColumn<QByteArray>("url"); // as a file manager puts it into text/uri-list
    QTest::addColumn<QByteArray>("native");

    QTest::newRow("Latin-1 bytes percent-encoded: kept, not U+FFFD")
        << QByteArray("file:///maps/t%E9rk%E9p.img") << QByteArray("/maps/t\xe9rk\xe9p.img");
    QTest::newRow("UTF-8 percent-encoded") << QByteArray("file:///maps/t%C3%A9rk%C3%A9p.img")
                                           << QByteArray("/maps/t\xc3\xa9rk\xc3\xa9p.img");
    QTest::newRow("a literal percent and a space")
        << QByteArray("file:///maps/100%25%20full.img") << QByteArray("/maps/100% full.img");
    QTest::newRow("not a local file: none")
        << QByteArray("http://example.org/map.img") << QByteArray();
}

void TestImagePath::fromFileUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, native);

    // A QUrl leaves percent codes that are no UTF-8 encoded, so %E9 is still there to be turned
    // back into its byte.
    QCOMPARE(ImagePath::fromLocalFileUrl(QUrl::fromEncoded(url)).native(), native);
}

void TestImagePath::commandLineKeepsBytes()
{
#ifdef Q_OS_WIN
    QSKIP("Windows reads its own UTF-16 command line; the Wine rows pass a name outside the code "
          "page");
#endif
    const char *argv[] = {"serload", "--port", "t\xe9rk\xe9p.img", "\xc3\xa9.img"};
    const QStringList arguments = upload::commandLineArguments(4, argv);
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments.at(1), QStringLiteral("--port"));
    QCOMPARE(arguments.at(3), QStringLiteral("é.img"));
    // The QString constructor has to undo whatever form commandLineArguments() gave the odd bytes.
    QCOMPARE(ImagePath(arguments.at(2)).native(), QByteArray(argv[2]));
}

void TestImagePath::absolute()
{
    const QByteArray here = QDir::currentPath().toUtf8();
    QCOMPARE(ImagePath::fromNative("./t\xe9.img").absolute().native(), here + "/t\xe9.img");
    // The .. is folded together with the /a before it, and the odd byte passes through unchanged.
    QCOMPARE(ImagePath::fromNative("/a/../b/t\xe9.img").absolute().native(),
             QByteArray("/b/t\xe9.img"));
    // An empty path stays empty and does not turn into the current folder.
    QVERIFY(ImagePath().absolute().isEmpty());
}

QTEST_GUILESS_MAIN(TestImagePath)
#include "tst_imagepath.moc"
