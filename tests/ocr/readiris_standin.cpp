// A stand-in for Readiris's automation object, which is a Windows component: it appends each
// command it is sent to $PM_READIRIS_RECORD, one a line, and, as Readiris does inside the
// call, writes the file named by the last "[output](name,NEW)" when sent "[ocr]" and the file
// of "[saveimg_multi](name,99)". Creation and release are recorded as "create <class> <iid>"
// and "release".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Object {
    std::string output;
};

void Record(const std::string& line) {
    if (const char* path = std::getenv("PM_READIRIS_RECORD"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
}

// The first argument of "[command](first,second)".
std::string FirstArgument(const std::string& command) {
    const size_t open = command.find('(');
    const size_t end = command.find_last_of(',');
    return open == std::string::npos || end == std::string::npos || end < open
               ? std::string()
               : command.substr(open + 1, end - open - 1);
}

void Write(const std::string& path) {
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("result", f);
        std::fclose(f);
    }
}

} // namespace

extern "C" {

void* PmCreateObject(const char* clsid, const char* iid) {
    Record(std::string("create ") + clsid + " " + iid);
    return std::getenv("PM_READIRIS_REFUSE") ? nullptr : new Object;
}

int32_t PmInvoke(void* object, const char* text) {
    auto* o = static_cast<Object*>(object);
    const std::string command = text;
    Record(command);
    if (command.rfind("[output](", 0) == 0)
        o->output = FirstArgument(command);
    else if (command == "[ocr]" && !std::getenv("PM_READIRIS_NO_RESULT"))
        Write(o->output);
    else if (command.rfind("[saveimg_multi](", 0) == 0)
        Write(FirstArgument(command));
    return 0;
}

void PmReleaseObject(void* object) {
    Record("release");
    delete static_cast<Object*>(object);
}

} // extern "C"
