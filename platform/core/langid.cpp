// Language identifiers are (sublanguage << 10) | primary language, as Windows numbers them.
// A locale name "ll_CC.codeset@modifier" gives the primary language from "ll" and the
// sublanguage from "CC"; a country the table does not know gives the language's default
// sublanguage (1).
#include <cstring>
#include <string>

#include "platform/core/system.h"

namespace pm::sys {

namespace {

struct Primary {
    const char* code;
    uint16_t id;
};

const Primary primaries[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
    {"vi", 0x2A}, {"hy", 0x2B}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37},
    {"hi", 0x39}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41}, {"bn", 0x45}, {"ta", 0x49},
    {"gl", 0x56}, {"ga", 0x3C}, {"cy", 0x52},
};

struct Sub {
    const char* code; // "ll_CC"
    uint16_t sub;
};

const Sub subs[] = {
    {"zh_TW", 1},  {"zh_CN", 2},  {"zh_HK", 3},  {"zh_SG", 4}, {"zh_MO", 5},  {"en_US", 1},
    {"en_GB", 2},  {"en_AU", 3},  {"en_CA", 4},  {"en_NZ", 5}, {"en_IE", 6},  {"en_ZA", 7},
    {"en_IN", 16}, {"en_SG", 18}, {"de_DE", 1},  {"de_CH", 2}, {"de_AT", 3},  {"de_LU", 4},
    {"de_LI", 5},  {"fr_FR", 1},  {"fr_BE", 2},  {"fr_CA", 3}, {"fr_CH", 4},  {"fr_LU", 5},
    {"es_ES", 3},  {"es_MX", 2},  {"es_AR", 11}, {"es_CO", 9}, {"es_CL", 13}, {"es_US", 21},
    {"it_IT", 1},  {"it_CH", 2},  {"nl_NL", 1},  {"nl_BE", 2}, {"pt_BR", 1},  {"pt_PT", 2},
    {"sv_SE", 1},  {"sv_FI", 2},  {"nb_NO", 1},  {"no_NO", 1}, {"nn_NO", 2},  {"ko_KR", 1},
    {"ar_SA", 1},  {"ar_EG", 3},  {"sr_RS", 9},  {"hr_HR", 1}, {"ms_MY", 1},
};

} // namespace

uint16_t langIdForLocale(std::string_view locale) {
    size_t end = locale.find_first_of(".@");
    std::string name(locale.substr(0, end));
    std::string language = name.substr(0, name.find('_'));
    uint16_t primary = 0;
    for (const auto& p : primaries)
        if (language == p.code)
            primary = p.id;
    if (primary == 0)
        return 0x0409; // C, POSIX or a language without a Windows number
    // The Norwegian variants share a primary language and differ in the sublanguage.
    uint16_t sub = language == "nn" ? 2 : 1;
    for (const auto& s : subs)
        if (name == s.code)
            sub = s.sub;
    // Chinese without a country is Simplified Chinese, the larger user base.
    if (language == "zh" && name.size() == 2)
        sub = 2;
    return uint16_t((sub << 10) | primary);
}

} // namespace pm::sys
