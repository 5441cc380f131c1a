// A stand-in program for the process tests: writes its working folder and its arguments to
// the file named by PM_RECORD (a line, then each argument followed by a NUL byte), sleeps
// PM_SLEEP_MS milliseconds and exits with PM_EXIT.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("PM_RECORD")) {
        std::string tmp = std::string(record) + ".part";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f)
            return 100;
        char cwd[4096];
        std::fprintf(f, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        for (int i = 0; i < argc; ++i)
            std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
        std::fclose(f);
        std::rename(tmp.c_str(), record); // whole or not at all, for tests that poll
    }
    if (const char* ms = std::getenv("PM_SLEEP_MS"))
        usleep(useconds_t(std::atoi(ms)) * 1000);
    const char* code = std::getenv("PM_EXIT");
    return code ? std::atoi(code) : 0;
}
