#include "texts/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace texts {

namespace {

// Owned by the application they were installed into, so that they go with it; a later
// application (the window's --help runs before it) gets new ones.
// Qt 6.4's own Hungarian catalogue lacks these texts of its command line parser (its --help
// lines) and of the file dialog's type column; ours holds them, and is asked when Qt's has none.
[[maybe_unused]] const char *const kQtTextsMissingInHungarian[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help on commandline options."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help including Qt specific options."),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Drive"),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Unknown"),
};
[[maybe_unused]] const char *const kQtTextsMissingInHungarianWithComment[][2] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
};

QPointer<QTranslator> g_ours;
QPointer<QTranslator> g_qts;
Language g_installed = Language::English;

void remove(QPointer<QTranslator> &translator)
{
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

bool install(QPointer<QTranslator> &translator, const QString &name, const QString &folder)
{
    if (translator)
        return true;
    auto *loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(name, folder) || !QCoreApplication::installTranslator(loaded)) {
        delete loaded;
        return false;
    }
    translator = loaded;
    return true;
}

} // namespace

Language languageOfLocale(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    if (!lower.startsWith(QLatin1String("hu")))
        return Language::English;
    if (lower.size() == 2)
        return Language::Hungarian;
    const QChar next = lower.at(2);
    return next == u'_' || next == u'.' || next == u'@' || next == u'-' ? Language::Hungarian
                                                                        : Language::English;
}

Language languageFromEnvironment()
{
    // LANGUAGE is a list ("hu:en"): its first entry is the first choice.
    const QString list = qEnvironmentVariable("LANGUAGE");
    for (const QString &entry : list.split(u':', Qt::SkipEmptyParts))
        return languageOfLocale(entry);
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return languageOfLocale(value);
    }
    return systemLanguage();
}

bool installLanguage(Language language)
{
    g_installed = language;
    if (language == Language::English) {
        QLocale::setDefault(QLocale::c());
        remove(g_ours);
        remove(g_qts);
        return true;
    }
    // Dates, sizes and file types (the file dialog's columns) in Hungarian too.
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    const bool ours = install(g_ours, QStringLiteral("serload_hu"), QStringLiteral(":/i18n"));
    const bool qts = install(g_qts, QStringLiteral("qtbase_hu"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return ours && qts;
}

Language installedLanguage()
{
    return g_installed;
}

} // namespace texts
