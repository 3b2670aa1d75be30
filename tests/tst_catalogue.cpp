// The Hungarian catalogue: complete and current with the sources, every kind the engine returns
// worded in both languages, the window's original texts unchanged, and each program speaking one
// language for a whole run.

#include "app/frmkorvan.h"
#include "ptyfixture.h"
#include "texts/language.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cerrno>

using texts::Language;
using texts::Messages;
using Kind = upload::UploadOutcome::Kind;

namespace {

// The .ts file states a context once for a whole group of messages; here it is copied into each
// entry, so an entry can be compared on its own.
struct Entry {
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "obsolete", "vanished" or empty
};

// One forward pass over the start tags. A file that cannot be opened gives an empty list, just as
// one without messages does, so initTestCase rejects an empty result. The texts must be plain: a
// child element inside one makes readElementText raise an error, which ends the loop with the
// entries read so far.
QList<Entry> readCatalogue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Entry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // A context's name comes before its messages, so the value is held over until the next
        // name replaces it.
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            // A fresh entry for each message, so that no source or type is carried over from the
            // one before.
            entry = Entry{context, {}, {}, {}};
        } else if (xml.name() == u"source") {
            entry.source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // The attribute has to be read first: readElementText moves the reader on to the end
            // tag, which has no attributes. A finished message has no type attribute and gets an
            // empty string.
            entry.type = xml.attributes().value(QStringLiteral("type")).toString();
            entry.translation = xml.readElementText();
            // The translation follows the source inside a message, so the entry is complete here.
            // A message without a translation element is not listed.
            entries.append(entry);
        }
    }
    return entries;
}

// An exitCode of -1 stands for a run that crashed or was killed at the time limit, so it matches
// none of the exit codes the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// A program with only the given locale variables set.
Run runWithLocale(const QString &program, const QStringList &args,
                  const QList<QPair<QString, QString>> &locale)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The removal comes before the insertion, or it would erase the caller's values too.
    // Everything else is inherited, so the program still runs in its usual surroundings, and the
    // locale of the machine that runs the test has no say.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : locale)
        env.insert(name, value);
    // The window program is started this way as well, and the offscreen platform lets it run where
    // there is no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    // After the kill, a second wait lets the process really end, so that its exit status is final
    // before it is read. A killed process counts as crashed, which gives -1 below.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    // Both streams are decoded as UTF-8 whatever locale the child was given, the C locale
    // included.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Pieces of the English sources that a Hungarian text never holds: the words between the
// placeholders, long enough to be telling, and found in no translation.
QStringList englishPieces(const QList<Entry> &entries)
{
    QStringList translations;
    for (const Entry &e : entries)
        translations << e.translation;
    // The pieces are cut at line breaks and hold none, so with this separator no piece can match
    // across the border of two translations.
    const QString all = translations.join(u'\n');
    QStringList pieces;
    // Cuts at placeholders, line breaks, parentheses and colons. A source like "Unable to open com
    // port (win error code: %1)" gives "Unable to open com port" and "win error code"; the blank
    // remnants fall to the length test below.
    static const QRegularExpression split(QStringLiteral("%\\d|\\n|\\(|\\)|:"));
    for (const Entry &e : entries) {
        for (QString piece : e.source.split(split)) {
            piece = piece.trimmed();
            // A short word could turn up in Hungarian output by chance, and a piece that some
            // translation contains may rightly appear there. Either would make the search in
            // cliSpeaksOneLanguage fail for no reason.
            if (piece.size() >= 12 && !all.contains(piece))
                pieces << piece;
        }
    }
    pieces.removeDuplicates();
    return pieces;
}

} // namespace

// The installed language belongs to the whole process, so each slot has to leave English behind.
// cleanup() sees to that after a test row, but a _data slot runs before its rows and outside init
// and cleanup, so those that install Hungarian switch back themselves.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void catalogueIsCompleteAndCurrent();
    void everyKindHasBothLanguages();
    void windowKeepsItsOriginalTexts_data();
    void windowKeepsItsOriginalTexts();
    void windowPortErrorStaysEnglish();
    void localeDecidesTheLanguage_data();
    void localeDecidesTheLanguage();
    void cliSpeaksOneLanguage_data();
    void cliSpeaksOneLanguage();
    void helpFollowsTheLocale_data();
    void helpFollowsTheLocale();

private:
    // Filled once by initTestCase and only read afterwards, by the completeness test and by the
    // search for English pieces.
    QList<Entry> m_entries;
};

void TestCatalogue::initTestCase()
{
    // With an empty list the loops over the entries would pass without checking anything. A
    // failure here stops the whole run, as QtTest runs no test after a failed initTestCase.
    m_entries = readCatalogue(QStringLiteral(SERLOAD_TS_FILE));
    QVERIFY(!m_entries.isEmpty());
}

// Runs after a failed row too, where a check has returned early with Hungarian still installed.
void TestCatalogue::cleanup()
{
    texts::installLanguage(Language::English);
}

// lupdate, run over the sources into a copy, finds nothing new, nothing gone, and the catalogue
// itself holds no entry that waits for a translation or names a text the sources lost.
void TestCatalogue::catalogueIsCompleteAndCurrent()
{
    // A type of any sort means the entry is not in use as a finished translation, so only an empty
    // one passes.
    for (const Entry &e : std::as_const(m_entries)) {
        QVERIFY2(
            e.type.isEmpty(),
            qPrintable(QStringLiteral("%1 entry %2: \"%3\"").arg(e.type, e.context, e.source)));
        QVERIFY2(!e.translation.isEmpty(), qPrintable(e.source));
    }

    // lupdate rewrites the file it is given, so it works on a copy in a folder that goes away with
    // this object; the catalogue in the source tree stays untouched.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("serload_hu.ts"));
    QVERIFY(QFile::copy(QStringLiteral(SERLOAD_TS_FILE), copy));
    QStringList args{QStringLiteral("-silent"), QStringLiteral("-locations"),
                     QStringLiteral("none")};
    // These folders have to cover every text in the catalogue: the texts of a folder left out
    // would be reported as gone, and new texts in a folder not named here would go unnoticed.
    for (const char *folder :
         {"app", "dialogs", "controls", "texts", "tools", "upload", "serial", "settings"})
        args << QDir(QStringLiteral(SERLOAD_SOURCE_DIR)).filePath(QString::fromLatin1(folder));
    args << QStringLiteral("-ts") << copy;
    QProcess lupdate;
    lupdate.start(QStringLiteral(SERLOAD_LUPDATE), args);
    // False also when the tool could not be started, so the exit code is looked at only after a
    // real run.
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    QStringList problems;
    // Starts with every entry of the catalogue and loses those found again in the updated copy.
    // What remains was dropped by lupdate without leaving a marked entry behind.
    QSet<QString> known;
    // The separator is a control character that texts do not use, so context "ab" with source "c"
    // and context "a" with source "bc" stay two different keys.
    for (const Entry &e : std::as_const(m_entries))
        known.insert(e.context + u'\x1f' + e.source);
    for (const Entry &e : readCatalogue(copy)) {
        known.remove(e.context + u'\x1f' + e.source);
        // lupdate adds a new text as "unfinished" and marks one it no longer finds with another
        // type, so the type alone tells the two cases apart.
        if (e.type == u"unfinished")
            problems << QStringLiteral("new, untranslated: %1 \"%2\"").arg(e.context, e.source);
        else if (!e.type.isEmpty())
            problems << QStringLiteral("%1: %2 \"%3\"").arg(e.type, e.context, e.source);
    }
    for (const QString &gone : std::as_const(known))
        problems << QStringLiteral("gone from the sources: %1").arg(gone);
    // The problems are gathered first and shown together, so one run lists everything that has to
    // be fixed.
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("run `make translations`, then fill "
                                                           "in the Hungarian:\n") +
                                            problems.join(u'\n')));
}

// Every kind of every enum the faces word has a text in English and one in Hungarian; where the
// two are the same, the text is only a frame for its data.
void TestCatalogue::everyKindHasBothLanguages()
{
    // Indexed by the language's enum value. Both passes add their texts in the same order, so
    // index i is the same message in both lists.
    QStringList rendered[2];
    for (const Language language : {Language::English, Language::Hungarian}) {
        // Checked, because without the catalogue loaded the second pass would not be in Hungarian
        // and every comparison below would mislead.
        QVERIFY(texts::installLanguage(language));
        QStringList &out = rendered[int(language)];
        // The loops run from a first to a last enumerator and rely on the values between being
        // consecutive. A kind added after the last one named is covered only once the bound is
        // moved to it.
        for (int k = int(PortHint::Kind::NoPermission); k <= int(PortHint::Kind::SettingsFile);
             ++k) {
            PortHint hint = PortHint::withPath(PortHint::Kind(k), QStringLiteral("/dev/ttyUSB0"),
                                               {PortPathSource::Default, "COM1", "/dev/ttyUSB0"});
            // Both details are filled in for every kind, so one loop serves those that word them
            // and those that do not.
            hint.absence.kind = PortAbsence::Kind::Missing;
            hint.file = {FileProblem::Kind::ReadOnly, QStringLiteral("/x/Settings.ini"), 0, {}, 0};
            out << Messages::hint(hint);
        }
        // An open refused by a link loop, or for want of open files or memory.
        for (const PortAbsence &absence : {PortAbsence{PortAbsence::Kind::LinkLoop, {}, 0},
                                           PortAbsence{PortAbsence::Kind::OsError, {}, EMFILE}}) {
            PortHint hint = PortHint::withPath(PortHint::Kind::PortAbsent, "/dev/ttyUSB0");
            hint.absence = absence;
            out << Messages::hint(hint);
        }
        for (int s = 0; s <= int(PortPathSource::Override); ++s)
            out << Messages::origin({PortPathSource(s), "COM2", "/dev/ttyUSB1"});
        for (int k = int(PortAbsence::Kind::Missing); k <= int(PortAbsence::Kind::OsError); ++k)
            out << Messages::absence({PortAbsence::Kind(k), QStringLiteral("ttyS3"), ENOENT});
        for (int k = int(FileProblem::Kind::IsFolder); k <= int(FileProblem::Kind::CannotReplace);
             ++k)
            out << Messages::fileProblem({FileProblem::Kind(k), "/x/Settings.ini", EACCES, {}, 1});
        using ImageKind = upload::ImageProblem::Kind;
        using PathType = upload::ImageProblem::PathType;
        // Every kind is paired with every path type. Repeated texts do no harm, since the lists
        // are compared by position and not as sets.
        for (int k = int(ImageKind::OsError); k <= int(ImageKind::TooLarge); ++k)
            for (int t = 0; t <= int(PathType::Socket); ++t)
                out << Messages::imageProblem({ImageKind(k), EIO, PathType(t)});
        for (int r = 0; r <= int(SettingsWarning::Reason::ControlInDevicePath); ++r)
            out << Messages::settingsWarning(
                {SettingsWarning::Reason(r), "ComPort", "Port", "COM99", "COM1"});
        for (int k = 0; k <= int(Kind::Cancelled); ++k)
            out << Messages::verdict(Kind(k));
        for (int number = 1; number <= CError_WaitFailed; ++number)
            out << Messages::portError(number, 2);
        // System error numbers differ between platforms and form no range to loop over, so the
        // codes are named one by one.
        for (const int code : {EPERM, ENOENT, EIO, ENXIO, EACCES, EBUSY, ENODEV, ENOSPC, EROFS,
                               EMFILE, ENFILE, ENOMEM})
            out << Messages::osError(code);
    }
    const QStringList &english = rendered[int(Language::English)];
    const QStringList &hungarian = rendered[int(Language::Hungarian)];
    // The loop below uses one index for both lists, so their lengths must agree first.
    QCOMPARE(hungarian.size(), english.size());
    // Frames around data: the same in both languages.
    const QStringList frames{QStringLiteral("/x/Settings.ini is read-only."),
                             QStringLiteral("/dev/ttyUSB0: does not exist.")};
    for (qsizetype i = 0; i < english.size(); ++i) {
        QVERIFY2(!english[i].isEmpty() && !hungarian[i].isEmpty(), qPrintable(QString::number(i)));
        if (english[i] == hungarian[i] && !frames.contains(english[i]))
            QFAIL(qPrintable(QStringLiteral("not translated: ") + english[i]));
    }
}

void TestCatalogue::windowKeepsItsOriginalTexts_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("original");

    // The texts are rendered here, while Hungarian is installed, and the rows keep the finished
    // strings. The test itself only compares, so it does not matter that English is back by then.
    texts::installLanguage(Language::Hungarian);
    QTest::newRow("success") << Messages::verdict(Kind::Success) << "Az adatátvitel sikeres volt";
    QTest::newRow("communication error")
        << Messages::verdict(Kind::CommunicationError) << "Kommunikációs hiba! Próbálja újra!";
    QTest::newRow("no file") << Messages::verdict(Kind::NoFileName) << "Nem töltött be IMG fájlt!";
    QTest::newRow("cannot open") << Messages::verdict(Kind::FileOpenFailed)
                                 << "Az IMG fájl nem nyitható meg!";
    QTest::newRow("cannot read") << Messages::verdict(Kind::FileReadFailed)
                                 << "Az IMG fájl olvasása nem sikerült!";
    QTest::newRow("too large") << Messages::verdict(Kind::FileTooLarge)
                               << "Az IMG fájl túl nagy: legfeljebb 16 MiB küldhető!";
    QTest::newRow("cancelled") << Messages::verdict(Kind::Cancelled)
                               << "Az adatátvitel megszakítva!";
    QTest::newRow("stop question")
        << TfrmKorvan::stopQuestion()
        << "Megszakítja az adatátvitelt?\nA térkép a készüléken hiányos marad.";
    QTest::newRow("stop question's title") << TfrmKorvan::stopQuestionCaption() << "Adatátvitel";
    upload::UploadCounters counters;
    counters.framesSent = 3;
    counters.framesToSend = 40;
    QTest::newRow("progress") << UploadStatusText(counters, 0) << "3 / 40 blokk";
    // Only the name and path are set; a PortInfo left otherwise at its defaults reads as not
    // plugged in.
    PortInfo absent;
    absent.portName = QStringLiteral("COM1");
    absent.devicePath = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("absent port") << PortPresenceText(absent)
                                 << "COM1: nincs csatlakoztatva (/dev/ttyUSB0)";
    // The version is joined in by the preprocessor, so the expected caption moves with the version
    // number and needs no edit at a release.
    QTest::newRow("caption carries the one version number")
        << TfrmKorvan::kCaption << "GPS KORVAN adatfrissítés v." SERLOAD_VERSION;
    texts::installLanguage(Language::English);
}

void TestCatalogue::windowKeepsItsOriginalTexts()
{
    QFETCH(QString, shown);
    QFETCH(QString, original);
    QCOMPARE(shown, original);
}

// The window's error box shows the serial component's message as it always was; only the hint
// beneath it is the window's language.
void TestCatalogue::windowPortErrorStaysEnglish()
{
    // With Hungarian installed, EComPort still gives its English message while Messages::portError
    // gives another text. The last check makes sure the translated one keeps the error code, here
    // 2, at its end.
    texts::installLanguage(Language::Hungarian);
    QCOMPARE(EComPort(CError_OpenFailed, 2).message(),
             QStringLiteral("Unable to open com port (win error code: 2)"));
    QVERIFY(Messages::portError(CError_OpenFailed, 2) != EComPort(CError_OpenFailed, 2).message());
    QVERIFY(Messages::portError(CError_OpenFailed, 2).endsWith(u'2' + QStringLiteral(")")));
}

void TestCatalogue::localeDecidesTheLanguage_data()
{
    QTest::addColumn<QStringList>("settings"); // NAME=value, the rest unset
    QTest::addColumn<bool>("hungarian");

    // The rows fix the order of precedence: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
    QTest::newRow("nothing set: English") << QStringList{} << false;
    QTest::newRow("LANG=hu_HU.UTF-8") << QStringList{"LANG=hu_HU.UTF-8"} << true;
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << false;
    QTest::newRow("LC_ALL wins over LANG") << QStringList{"LC_ALL=C", "LANG=hu_HU.UTF-8"} << false;
    QTest::newRow("LC_MESSAGES wins over LANG")
        << QStringList{"LC_MESSAGES=hu_HU", "LANG=en_GB.UTF-8"} << true;
    // GNU gettext ignores LANGUAGE in the C locale; here LANGUAGE=hu:en is expected to win even
    // over LC_ALL=C.
    QTest::newRow("LANGUAGE wins, its first entry")
        << QStringList{"LANGUAGE=hu:en", "LC_ALL=C"} << true;
    QTest::newRow("LANGUAGE with English first")
        << QStringList{"LANGUAGE=en_US:hu", "LANG=hu_HU"} << false;
    QTest::newRow("an empty LANGUAGE does not count")
        << QStringList{"LANGUAGE=", "LANG=hu_HU"} << true;
    QTest::newRow("hu@euro") << QStringList{"LANG=hu_HU@euro"} << true;
    QTest::newRow("a language merely starting with hu is not Hungarian")
        << QStringList{"LANG=hus_MX"} << false;
}

void TestCatalogue::localeDecidesTheLanguage()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, hungarian);

    QList<QPair<QByteArray, QByteArray>> saved;
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        // Saved before being unset. qgetenv gives a null array for a variable that is not set and
        // an empty, non-null one for a variable set to nothing.
        saved.append({name, qgetenv(name)});
        qunsetenv(name);
    }
    // Cut at the first equals sign: "LANGUAGE=hu:en" gives the name LANGUAGE and the value
    // "hu:en", and "LANGUAGE=" sets the variable to an empty value, which is not the same as
    // leaving it unset.
    for (const QString &setting : std::as_const(settings))
        qputenv(setting.section(u'=', 0, 0).toLatin1(), setting.section(u'=', 1).toUtf8());
    const Language language = texts::languageFromEnvironment();
    // The environment is put back before the comparison, because a failed QCOMPARE returns at once
    // and would leave the changed variables to the tests that follow.
    for (const auto &[name, value] : saved) {
        // isNull, not isEmpty: a variable that was set but empty has to come back as such.
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    QCOMPARE(language == Language::Hungarian, hungarian);
}

void TestCatalogue::cliSpeaksOneLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("Hungarian locale") << "hu_HU.UTF-8"
                                      << "Kommunikációs hiba! Próbálja újra!";
    QTest::newRow("C locale") << "C"
                              << "Communication error! Try again!";
}

// A device that never answers: the whole run in one language, and the same exit code.
void TestCatalogue::cliSpeaksOneLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, verdict);

    Pty silent; // nobody answers on its master side
    QVERIFY(silent.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("map.img"));
    {
        // The inner block closes the file, and so flushes it, before the program opens it.
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, '\x5a'));
    }
    const Run cli = runWithLocale(QStringLiteral(SERLOAD_CLI_PATH),
                                  {"--port", silent.slavePath(), "--baud", "115200", "--data-bits",
                                   "8", "--parity", "none", "--stop-bits", "1", "--flow", "none",
                                   "--tick-ms", "20", image},
                                  {{QStringLiteral("LANG"), lang}});
    QCOMPARE(cli.exitCode, 1);
    // Trimmed first, or the final line break would add an empty last line and shift the two that
    // are checked. The size test guards the index size - 2.
    const QStringList lines = cli.err.trimmed().split(u'\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[lines.size() - 2], verdict);
    // Beneath it, what the line showed and what to check, on the port that was used.
    QVERIFY2(lines.constLast().contains(silent.slavePath()), qPrintable(lines.constLast()));
    // The pieces are English, so the search means something only for the Hungarian run.
    if (!lang.startsWith(u"hu"))
        return;
    const QString output = cli.out + cli.err;
    for (const QString &piece : englishPieces(m_entries))
        QVERIFY2(!output.contains(piece),
                 qPrintable(QStringLiteral("English \"%1\" in:\n%2").arg(piece, output)));
}

void TestCatalogue::helpFollowsTheLocale_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected"); // a line of the description

    const QString cli = QStringLiteral(SERLOAD_CLI_PATH);
    const QString window = QStringLiteral(SERLOAD_PATH);
    texts::installLanguage(Language::Hungarian);
    // Looked up while Hungarian is installed. translate() hands back the source text when no entry
    // matches, so context and text have to agree letter for letter with those in the program.
    const QString cliHu = QCoreApplication::translate("SerloadCli", "The image to upload.");
    const QString windowHu = QCoreApplication::translate(
        "Startup", "Uploads a map image (IMG file) into a KORVAN GPS device.");
    texts::installLanguage(Language::English);
    QTest::newRow("serload-cli, Hungarian") << cli << "hu_HU.UTF-8" << cliHu;
    QTest::newRow("serload-cli, English") << cli << "C"
                                          << "The image to upload.";
    QTest::newRow("serload, Hungarian") << window << "hu_HU.UTF-8" << windowHu;
    QTest::newRow("serload, English") << window << "C"
                                      << "Uploads a map image (IMG file) into a KORVAN GPS device.";
}

void TestCatalogue::helpFollowsTheLocale()
{
    QFETCH(QString, program);
    QFETCH(QString, lang);
    QFETCH(QString, expected);

    const Run run = runWithLocale(program, {QStringLiteral("--help")}, {{"LANG", lang}});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
    // One comparison for both directions: the heading must be there in English and must be missing
    // in Hungarian.
    QCOMPARE(run.out.contains(QStringLiteral("Usage:")), !lang.startsWith(u"hu"));
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
