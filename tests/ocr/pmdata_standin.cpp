// A stand-in for NewSoft's page-list library (pmdata, a Windows component): records each call
// to $PM_PMDATA_RECORD, one a line, and writes the page list it is given into the data file,
// one name a line, so the file exists for MaxReader as the real library's does.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Record(const std::string& line) {
    if (const char* path = std::getenv("PM_PMDATA_RECORD"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
}

} // namespace

extern "C" {

void* openPMData(const char* path, int mode) {
    Record("open " + std::string(path) + " " + std::to_string(mode));
    return std::fopen(path, "w");
}

void writePMData_count(void* handle, int count) {
    Record("count " + std::to_string(count));
    std::fprintf(static_cast<FILE*>(handle), "%d\n", count);
}

void writePMData_fileName(void* handle, const char* name) {
    Record("file " + std::string(name));
    std::fprintf(static_cast<FILE*>(handle), "%s\n", name);
}

void closePMData(void* handle) {
    Record("close");
    std::fclose(static_cast<FILE*>(handle));
}

} // extern "C"
