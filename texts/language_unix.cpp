#include "texts/language.h"

namespace texts {

// The environment is the setting here: with none of its variables set, a program speaks C's
// language.
Language systemLanguage()
{
    return Language::English;
}

} // namespace texts
