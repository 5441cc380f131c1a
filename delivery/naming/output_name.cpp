/*
 * Builds numbered output names and takes them one at a time without replacing an existing file.
 * findFree proposes a name, and claim lets a callback try to take it, moving to the next number on
 * EEXIST. publish and createEmpty are claims with different callbacks. The running number and the
 * caller's digit count carry over from one claim to the next, so one RunNumbering has to serve the
 * whole run.
 */
#include "delivery/naming/output_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/file_util.h"

namespace pm::delivery {

namespace {

// A folder full of our names would otherwise keep the search going for ever once the 16-bit
// number wraps; past this many tries the folder counts as full.
constexpr int kMaxTries = 1 << 20;

} // namespace

std::string BuildOutputName(std::string_view folder, std::string_view prefix,
                            std::string_view extension, uint16_t number, uint32_t digits) {
    if (digits < 1 || digits > 9)
        return {};
    // The width is a minimum: 7 with 4 digits gives 0007, while 12345 with 3 digits stays 12345.
    char digitsText[16];
    std::snprintf(digitsText, sizeof digitsText, "%0*u", static_cast<int>(digits),
                  static_cast<unsigned>(number));
    std::string name;
    name.reserve(folder.size() + prefix.size() + extension.size() + 12);
    name.append(folder).append(prefix).append(digitsText).append(".").append(extension);
    return name;
}

void BuildOutputName(char* buffer, size_t size, std::string_view folder, std::string_view prefix,
                     std::string_view extension, uint16_t number, uint32_t digits) {
    if (!buffer || size == 0 || digits < 1 || digits > 9)
        return;
    const std::string name = BuildOutputName(folder, prefix, extension, number, digits);
    const size_t n = name.size() < size ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
}

uint32_t NumberLimit(uint32_t digits) {
    if (digits < 1 || digits > 9)
        return 0;
    uint32_t limit = 1;
    for (uint32_t i = 0; i < digits; ++i)
        limit *= 10;
    return limit;
}

// lstat does not follow links, so a link whose target is gone still counts as taken.
bool NameTaken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Keeps a reference to the caller's digit count, which must outlive this object and sees each
// widening.
RunNumbering::RunNumbering(NameRule rule, uint32_t& digits)
    : rule_(std::move(rule)), digits_(digits) {}

std::string RunNumbering::nameFor(int32_t number) const {
    return BuildOutputName(rule_.folder, rule_.prefix, rule_.extension,
                           static_cast<uint16_t>(number), digits_);
}

// With 3 digits, Standard rolls over at 1000; ScanApplication still accepts 9999 and rolls over at
// 10000, since 10000 / 10 reaches the limit.
bool RunNumbering::pastLimit() const {
    const uint32_t limit = NumberLimit(digits_);
    const uint32_t n = static_cast<uint32_t>(number_);
    return rule_.rollover == Rollover::ScanApplication ? n / 10 >= limit : n >= limit;
}

void RunNumbering::advance() {
    ++number_;
    if (pastLimit()) {
        ++digits_;
        number_ = 1;
    }
}

std::string RunNumbering::findFree() {
    // The first look is always at number 1; only when that is taken does the search go on
    // from the last number used.
    if (NameTaken(nameFor(1))) {
        for (int i = 0; i < kMaxTries && digits_ <= 9; ++i) {
            advance();
            if (!NameTaken(nameFor(number_)))
                break;
        }
    }
    // A width of 0 has limit 0, so it becomes 1 here. A width above nine also has limit 0, but its
    // name stays empty and claim() ends with ENOSPC.
    if (pastLimit()) {
        ++digits_;
        number_ = 1;
    }
    return nameFor(number_);
}

// The number stays on the claimed name afterwards, and the next call steps past it. If files 1 to
// 3 exist, a new run looks at 2 and 3 and claims 4.
Claim RunNumbering::claim(const std::function<int(const std::string& name)>& tryClaim) {
    Claim result;
    std::string name = findFree();
    for (int i = 0; i < kMaxTries; ++i) {
        if (name.empty()) // the digit count grew past nine
            break;
        const int error = tryClaim(name);
        if (error == 0) {
            result.name = std::move(name);
            result.number = number();
            result.digits = digits_;
            return result;
        }
        // Other errors end the claim at once, as a new number would not cure an unwritable folder.
        if (error != EEXIST) {
            result.error = error;
            return result;
        }
        // Taken since we looked (or it was the last number used): the next one.
        do {
            // Skips names already visible before trying another claim; these looks use up the same
            // budget of tries.
            advance();
            name = nameFor(number_);
        } while (!name.empty() && NameTaken(name) && ++i < kMaxTries);
    }
    result.error = ENOSPC;
    return result;
}

Claim RunNumbering::publish(const std::string& temp) {
    return claim([&](const std::string& name) { return file::publishNoReplace(temp, name); });
}

Claim RunNumbering::createEmpty() {
    return claim([](const std::string& name) {
        // O_EXCL makes the look and the creation one step, and reports a taken name as the EEXIST
        // that claim() expects.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    });
}

} // namespace pm::delivery
