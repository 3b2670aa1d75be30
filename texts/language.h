#pragma once

// Which language a face speaks, and the catalogues that make it speak so. The sources of our texts
// are English; Hungarian comes from our catalogue (translations/serload_hu.ts, built into the
// programs) and Qt's own (qtbase_hu.qm: its file dialog, standard buttons, command line parser).

#include <QString>

namespace texts {

enum class Language { English, Hungarian };

// The language a locale name asks for: Hungarian for "hu" and its variants ("hu_HU.UTF-8",
// "hu@euro", any letter case), English for anything else.
Language languageOfLocale(const QString &name);

// The language a terminal run speaks, read from the environment by the rule of gettext's order:
// the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set and not
// empty decides; with none set, the system's own choice (systemLanguage()). No generated locale is
// needed.
Language languageFromEnvironment();

// The language the system's settings ask for when the environment says nothing
// (language_<platform>.cpp): English on Linux, where the environment is the setting; the user's
// display language on Windows.
Language systemLanguage();

// Installs the catalogues of `language` into the running application (one must exist), and makes
// its locale the default one (numbers, dates); English installs none, removes the Hungarian ones
// and writes numbers as C does, so that no other locale's decimal comma mixes into English. False
// when a catalogue could not be loaded: our own is built in and always loads; Qt's comes from its
// translations folder.
bool installLanguage(Language language);

// The language installed last (English before any).
Language installedLanguage();

} // namespace texts
