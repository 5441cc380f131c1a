// What the scanner driver tests share: a driver library loaded by path, temporary folders,
// environment settings undone at the end of a test, glass pictures written with libpng, and
// reading a page the way the page pipeline does.
#pragma once

#include "pagemint/abi/records.h"
#include "pagemint/abi/scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::scanner::test {

class DriverLibrary {
  public:
    // `extraFlags` are added to RTLD_NOW | RTLD_LOCAL.
    explicit DriverLibrary(const std::string& path,
                           const char* exportName = "SCANAPI_GetFunctionTable", int extraFlags = 0);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;
    const ScannerApi* api() const { return api_; }
    const std::string& error() const { return error_; }

  private:
    void* handle_ = nullptr;
    const ScannerApi* api_ = nullptr;
    std::string error_;
};

inline constexpr PmVersion kDriverVersion{{1, 0, 0, 2}};

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or with nothing, removes) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// An 8-bit RGB picture, rows top to bottom.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Writes an RGB PNG, with a pHYs chunk when `dpi` is given.
void writePng(const std::string& path, const Picture& picture, std::optional<double> dpi);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

PmScanParams scanParams(uint32_t mode, uint32_t dpi, double left, double top, double width,
                        double height);

// A page read as the pipeline reads it: blocks of `blockLines`, each placed below the previous
// one in a bottom-up image; returned top-down, line by line.
struct Page {
    PmImageSize size{};
    std::vector<uint8_t> lines; // top-down, size.bytesPerLine each
    int32_t result = 0;         // first non-zero read result
    uint32_t linesRead = 0;
    const uint8_t* line(uint32_t y) const { return lines.data() + size_t(y) * size.bytesPerLine; }
};
Page readPage(const ScannerApi* api, const PmImageSize& size, uint32_t blockLines);

// Runs a program with an argument vector and returns its exit code and standard output.
struct ProgramResult {
    int exitCode = -1;
    std::string output;
};
ProgramResult runProgram(const std::vector<std::string>& argv);

} // namespace pm::scanner::test
