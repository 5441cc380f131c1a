// Small fixtures shared by the platform tests: a private temporary folder, whole-file reads
// and writes, and running a function in a forked child.
#pragma once

#include <functional>
#include <string>

namespace pm::test {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool exists(const std::string& path);

// Runs `body` in a forked child and returns its exit code (the body's result), or -1 when it
// died. The child never returns into the test.
int inChild(const std::function<int()>& body);

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

  private:
    std::string name_, old_;
    bool had_;
};

} // namespace pm::test
