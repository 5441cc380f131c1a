/*
 * Maps Windows language ids to Tesseract model codes and finds out which models are installed.
 * Everything rests on TessdataFolder and InstalledModels: the folder is read again on each query
 * and nothing is cached, so a newly installed model shows up at the next call. OfferedLanguages
 * joins that list with the application's language table for choosing, and LanguagesToLoad turns a
 * stored choice into the string the recogniser is given.
 */
#include "ocr/tesseract_languages.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>

#include "shell/startup.h"

namespace pm::ocr {

namespace {

// Several ids may share one model: 1033 and 2057 both give "eng", 3082 and 1034 both give "spa".
struct CodeRow {
    uint16_t languageId;
    const char* code;
};

// Windows language ids of the OCR language table and the Tesseract model of each.
constexpr CodeRow kCodes[] = {
    {1033, "eng"},     {1031, "deu"}, {1036, "fra"}, {1040, "ita"},      {3082, "spa"},
    {1034, "spa"},     {1043, "nld"}, {2070, "por"}, {1046, "por"},      {1053, "swe"},
    {1030, "dan"},     {1044, "nor"}, {1035, "fin"}, {1045, "pol"},      {1029, "ces"},
    {1051, "slk"},     {1038, "hun"}, {1048, "ron"}, {1050, "hrv"},      {1060, "slv"},
    {1032, "ell"},     {1049, "rus"}, {1058, "ukr"}, {1026, "bul"},      {1055, "tur"},
    {1061, "est"},     {1062, "lav"}, {1063, "lit"}, {1027, "cat"},      {2052, "chi_sim"},
    {1028, "chi_tra"}, {1041, "jpn"}, {1042, "kor"}, {1037, "heb"},      {1025, "ara"},
    {2057, "eng"},     {1039, "isl"}, {1071, "mkd"}, {2074, "srp_latn"}, {3098, "srp"},
};

bool HasModel(const std::string& folder) {
    return !InstalledModels(folder).empty();
}

// Empty parts are dropped, so "eng++deu" and "+eng+deu" both give eng and deu.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '+'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

} // namespace

std::string TesseractCode(uint16_t languageId) {
    for (const CodeRow& row : kCodes)
        if (row.languageId == languageId)
            return row.code;
    return {};
}

std::string TessdataFolder() {
    // A set variable settles the matter: its folder is returned even if no model is found there,
    // and the system folders are not tried. An empty value counts as unset.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        std::string folder = prefix;
        if (folder.back() != '/')
            folder += '/';
        // Tesseract accepts the folder itself or its parent.
        if (!HasModel(folder) && HasModel(folder + "tessdata/"))
            folder += "tessdata/";
        return folder;
    }
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata/", "/usr/share/tesseract-ocr/4.00/tessdata/",
          "/usr/share/tessdata/", "/usr/local/share/tessdata/"})
        if (HasModel(folder))
            return folder;
    return {};
}

std::vector<std::string> InstalledModels(const std::string& folder) {
    std::vector<std::string> models;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return models;
    const std::string suffix = ".traineddata";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The strict comparison leaves out a file named just ".traineddata", which would give an
        // empty code. "chi_sim.traineddata" has 19 characters, 12 of them the suffix, leaving
        // "chi_sim".
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            models.push_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(dir);
    // readdir() gives no fixed order; sorting makes the last fallback of LanguagesToLoad
    // repeatable.
    std::sort(models.begin(), models.end());
    return models;
}

std::vector<std::string> InstalledLanguages() {
    std::vector<std::string> languages = InstalledModels(TessdataFolder());
    // These two are not languages to read text in: "osd" detects orientation and script, "equ" is
    // for equations.
    std::erase_if(languages, [](const std::string& m) { return m == "osd" || m == "equ"; });
    return languages;
}

bool OrientationModelInstalled() {
    const auto models = InstalledModels(TessdataFolder());
    return std::find(models.begin(), models.end(), "osd") != models.end();
}

std::vector<TesseractLanguage> OfferedLanguages() {
    const std::vector<std::string> installed = InstalledLanguages();
    std::vector<TesseractLanguage> offered;
    const auto& table = shell::TheShellState().languages.languages;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string code = TesseractCode(table[i].code);
        // Rows without a code or without a model are skipped but still counted in the index, so i
        // + 1 stays the row's place in the full table. Two rows with the same code are both
        // offered.
        if (!code.empty() && std::find(installed.begin(), installed.end(), code) != installed.end())
            offered.push_back({static_cast<uint32_t>(i + 1), table[i].name, code});
    }
    return offered;
}

std::string LanguagesToLoad(const std::string& stored) {
    const std::vector<std::string> installed = InstalledLanguages();
    auto isInstalled = [&](const std::string& code) {
        return std::find(installed.begin(), installed.end(), code) != installed.end();
    };
    std::vector<std::string> chosen;
    // Keeps the stored order and drops repeats and missing models: "deu+xyz+eng+deu" with deu and
    // eng installed loads "deu+eng". The order matters because Tesseract takes the first as its
    // primary language.
    for (const std::string& code : Split(stored))
        if (isInstalled(code) && std::find(chosen.begin(), chosen.end(), code) == chosen.end())
            chosen.push_back(code);
    if (!chosen.empty()) {
        std::string load;
        for (const std::string& code : chosen)
            load += (load.empty() ? "" : "+") + code;
        return load;
    }
    if (isInstalled("eng"))
        return "eng";
    // An empty result means no language model is installed at all; RunTesseractJob then tells the
    // user and stops.
    return installed.empty() ? std::string() : installed.front();
}

} // namespace pm::ocr
