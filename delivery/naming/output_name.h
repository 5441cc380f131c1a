// Output file names: folder + prefix + running number padded to the job's "Pad" + "." +
// extension, and the claim that gives a finished file its name without ever taking a name
// that is in use.
//
// The rule asks for the first free number counting up from the last one used in the run. A
// free name found by looking is not enough: another run, another instance or a sync client may
// create it before we write. So a name is only ever taken by an atomic claim (a hard link or a
// rename that does not replace, or an exclusive create); a claim that finds the name taken
// moves on to the next number exactly as the search does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pm::delivery {

// Folder, prefix, `number` with leading zeros to exactly `digits` places (more when the number
// needs them), ".", extension. A digit count outside 1..9 gives the empty text.
std::string BuildOutputName(std::string_view folder, std::string_view prefix,
                            std::string_view extension, uint16_t number, uint32_t digits);
// The same into a buffer of `size` bytes, cut to fit; a digit count outside 1..9 writes nothing.
void BuildOutputName(char* buffer, size_t size, std::string_view folder, std::string_view prefix,
                     std::string_view extension, uint16_t number, uint32_t digits);

// 10 to the power `digits` for 1..9, else 0.
uint32_t NumberLimit(uint32_t digits);

// How the number grows past the digit count. The Scan-to-application job compares the number
// divided by ten, so its names get one digit more than the count before the count grows.
enum class Rollover { Standard, ScanApplication };

// Where the outputs of one job run go and how they are named.
struct NameRule {
    std::string folder; // ends in '/'
    std::string prefix;
    std::string extension; // without the point
    Rollover rollover = Rollover::Standard;
};

// What claiming a name did.
struct Claim {
    int error = 0;    // 0, or the errno that stopped the claim (never EEXIST)
    std::string name; // the final name when error is 0
    uint16_t number = 0;
    uint32_t digits = 0;
};

// The numbering of one job run: the running number starts at 1 with each run, and each output
// is first tried with number 1, then with the running number plus one, and so on. `digits` is
// the job's "Pad"; a roll-over makes it one larger for the rest of the run (and in the job's
// settings, which the caller passes by reference).
class RunNumbering {
  public:
    RunNumbering(NameRule rule, uint32_t& digits);

    // `FindFreeNumber` with the caller's roll-over test: the first name from the search order
    // that names no existing file or folder. Only a look: use claim() to take a name.
    std::string findFree();

    // Takes the next name for an output. `tryClaim(name)` makes the output appear under
    // `name` if and only if nothing has that name, and returns 0, EEXIST (taken: the search
    // goes on with the next number) or another errno (the claim stops with it). The search
    // starts where findFree() would, so names are tried in the rule's order.
    Claim claim(const std::function<int(const std::string& name)>& tryClaim);

    // Gives the finished file `temp` (in the rule's folder) the next free name.
    Claim publish(const std::string& temp);

    // Creates an empty file under the next free name, exclusively.
    Claim createEmpty();

    const NameRule& rule() const { return rule_; }
    uint16_t number() const { return static_cast<uint16_t>(number_); }
    uint32_t digits() const { return digits_; }

  private:
    std::string nameFor(int32_t number) const;
    bool pastLimit() const;
    void advance();

    NameRule rule_;
    uint32_t& digits_;
    int32_t number_ = 1;
};

// True when something (file, folder, link) has this name.
bool NameTaken(const std::string& path);

} // namespace pm::delivery
