// Child processes started with an argument vector: every argument reaches the program exactly
// as given, with no shell in between to split, expand or run anything.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pm {

// Whether `program` is an executable file in one of PATH's folders (an empty entry is ".").
bool OnPath(const std::string& program);

class Process {
  public:
    Process() = default;
    ~Process(); // a child still running is left running and reaped when it ends
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (looked up in PATH when it holds no '/') with argv as its arguments, in
    // `workingFolder` when one is given; its error output goes to the file `errorOutput`
    // (created or emptied) and its standard output to `outputFd` when they are given. An empty
    // Process and `error` on failure.
    static Process start(const std::vector<std::string>& argv,
                         const std::string& workingFolder = {}, std::string* error = nullptr,
                         const std::string& errorOutput = {}, int outputFd = -1);

    explicit operator bool() const { return pid_ > 0; }
    pid_t id() const { return pid_; }

    // The exit code once the child has ended; a child ended by a signal gives 128 + signal.
    int wait();
    std::optional<int> wait(std::chrono::milliseconds timeout); // nullopt: still running
    bool running();
    std::optional<int> exitCode() const { return exitCode_; }
    void kill(); // SIGKILL; wait() then gives its code

  private:
    void reaped(int status);
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Runs argv and returns what it wrote to its standard output, or nullopt when it could not
// start, did not end within `timeout` (it is killed) or ended with a non-zero code.
std::optional<std::string> captureOutput(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout);

// Opens a document or folder with the user's preferred application: xdg-open, or the program
// named by PAGEMINT_OPENER. True when the opener was started; it is not waited for.
bool openDocument(const std::string& path);
// The same, handing back the opener's process: xdg-open ends with a non-zero code when no
// application can show the document. Empty when the opener could not be started.
Process startOpener(const std::string& path);

} // namespace pm
