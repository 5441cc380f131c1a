// A stand-in for the Windows OCR programs: appends its arguments as one line (separated by
// '|') to $PM_OCR_RECORD, writes "result" to the output its command line names ($PM_OCR_OUT:
// a switch whose next argument is the output, or a prefix of the argument holding it), writes
// $PM_OCR_STDERR to its error output, hangs with $PM_OCR_HANG, and exits with $PM_OCR_EXIT.
// With $PM_OCR_KEEP_TIFF, a TIFF it is given is copied there first (the caller deletes it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("PM_OCR_RECORD")) {
        std::string line;
        for (int i = 1; i < argc; ++i)
            line += (i > 1 ? "|" : "") + std::string(argv[i]);
        if (FILE* f = std::fopen(record, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    if (const char* keep = std::getenv("PM_OCR_KEEP_TIFF"))
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".tif") == 0) {
                FILE* in = std::fopen(argv[i], "rb");
                FILE* out = std::fopen(keep, "wb");
                char buffer[65536];
                for (size_t n; in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                    std::fwrite(buffer, 1, n, out);
                if (in)
                    std::fclose(in);
                if (out)
                    std::fclose(out);
            }
        }
    if (const char* text = std::getenv("PM_OCR_STDERR"))
        std::fprintf(stderr, "%s\n", text);
    if (std::getenv("PM_OCR_HANG"))
        for (;;)
            pause();
    const char* code = std::getenv("PM_OCR_EXIT");
    if (code && std::atoi(code) != 0)
        return std::atoi(code);
    if (const char* out = std::getenv("PM_OCR_OUT"); out && !std::getenv("PM_OCR_NO_RESULT")) {
        const size_t n = std::strlen(out);
        for (int i = 1; i < argc; ++i) {
            const char* path = nullptr;
            if (std::strcmp(argv[i], out) == 0 && i + 1 < argc)
                path = argv[i + 1];
            else if (std::strncmp(argv[i], out, n) == 0 && argv[i][n])
                path = argv[i] + n;
            if (path) {
                if (FILE* f = std::fopen(path, "w")) {
                    std::fputs("result", f);
                    std::fclose(f);
                }
                break;
            }
        }
    }
    return 0;
}
