/*
 * Plumbing shared by the scanner driver tests: it loads a driver and takes its function table,
 * gives a test temporary folders and environment settings, writes and reads files, pulls a page
 * through the driver and runs a program for its output. The three classes undo in their
 * destructors what their constructors did, so the order of declaration in a test decides the order
 * of undoing. readPage expects a scan already started and leaves ending it to the caller. It
 * reports a failed read in the Page instead of asserting, so that tests can check for failures.
 */
#include "scanner_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pm::scanner::test {

// Nothing is thrown: a failed load or a missing export leaves api() null and the reason in
// error().
DriverLibrary::DriverLibrary(const std::string& path, const char* exportName, int extraFlags) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    auto get = reinterpret_cast<ScannerGetTableFn>(dlsym(handle_, exportName));
    if (!get) {
        error_ = std::string("no export ") + exportName;
        return;
    }
    api_ = get();
}

DriverLibrary::~DriverLibrary() {
    // Release has to run before dlclose, which may unmap the code behind the table.
    if (api_)
        api_->release();
    if (handle_)
        dlclose(handle_);
}

TempFolder::TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "pm-scanner-XXXXXX";
    // mkdtemp creates the folder and overwrites the six X characters in place, so it needs the
    // string's own buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before setenv can invalidate the pointer. An empty previous_ means the variable was
    // unset, not that it was set to "".
    if (const char* old = std::getenv(name))
        previous_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void writePng(const std::string& path, const Picture& picture, std::optional<double> dpi) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE leaves this function only; the calling test records the failure and runs on.
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so the png calls below can all end in this
    // branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi) {
        // pHYs counts pixels per metre; adding 0.5 rounds to the nearest: 300 dpi gives 11811.02,
        // stored as 11811.
        auto ppm = png_uint_32(*dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < picture.height; ++y)
        png_write_row(png, picture.rgb.data() + size_t(y) * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PmScanParams scanParams(uint32_t mode, uint32_t dpi, double left, double top, double width,
                        double height) {
    PmScanParams p{};
    p.colourMode = mode;
    p.bitsPerPixel = mode == 0 ? 1 : 8;
    p.xdpi = dpi;
    p.ydpi = dpi;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    p.one = 1;
    p.two = 2;
    return p;
}

Page readPage(const ScannerApi* api, const PmImageSize& size, uint32_t blockLines) {
    Page page;
    page.size = size;
    const size_t bpl = size.bytesPerLine;
    // Lines the driver does not deliver keep 0xCD, which is neither black nor white.
    std::vector<uint8_t> bottomUp(bpl * size.lines, 0xCD);
    size_t end = bottomUp.size(); // the next block ends here
    uint32_t remaining = size.lines;
    while (remaining > 0) {
        uint32_t want = std::min(blockLines, remaining);
        uint32_t got = 0;
        // Blocks fill the buffer from its end: 100 lines read by 30 go to rows 70-99, 40-69, 10-39
        // and 0-9.
        int32_t r = api->read(bottomUp.data() + end - want * bpl, uint32_t(want * bpl), &got);
        if (r != 0) {
            page.result = r;
            break;
        }
        // Zero lines would loop for ever and too many would make `remaining` wrap; -12345 marks
        // both.
        if (got == 0 || got > want) {
            page.result = -12345;
            break;
        }
        // A short block still lies bottom-up at the start of the space offered; move it
        // down against the previous block as the program would have placed it.
        if (got < want)
            std::memmove(bottomUp.data() + end - got * bpl, bottomUp.data() + end - want * bpl,
                         got * bpl);
        end -= got * bpl;
        remaining -= got;
        page.linesRead += got;
    }
    page.lines.resize(bottomUp.size());
    for (uint32_t y = 0; y < size.lines; ++y)
        std::memcpy(page.lines.data() + y * bpl, bottomUp.data() + (size.lines - 1 - y) * bpl, bpl);
    return page;
}

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the loop below would not see end of file.
    close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // Drained before waitpid, since a child blocked on a full pipe would not exit.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, as does one that could not be started.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipeFds[0]);
    return result;
}

} // namespace pm::scanner::test
