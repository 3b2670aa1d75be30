#include "texts/language.h"

#include <windows.h>

namespace texts {

// The language the user chose for Windows's own menus and messages (Settings, Time & language),
// which is not the one numbers and dates are written in: that is the format's.
Language systemLanguage()
{
    const LANGID display = ::GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(display, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return Language::English;
    return languageOfLocale(QString::fromWCharArray(name)); // "hu-HU"
}

} // namespace texts
