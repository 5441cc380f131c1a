// Reading and setting a SANE device's options by name.
#pragma once

#include <sane/sane.h>

#include <optional>
#include <string>
#include <vector>

namespace pm::scanner {

struct OptionRange {
    double low = 0;
    double high = 0;
};

class SaneOptions {
  public:
    explicit SaneOptions(SANE_Handle handle) : handle_(handle) {}

    // The option's number when the device has it and it is active.
    std::optional<SANE_Int> find(const char* name) const;
    const SANE_Option_Descriptor* descriptor(SANE_Int option) const;

    // The values an option may take: a range's ends, or the least and greatest of a list.
    std::optional<OptionRange> range(const char* name) const;
    std::vector<double> numberList(const char* name) const;
    std::vector<std::string> stringList(const char* name) const;

    // Sets a number (an integer or fixed-point option, clamped into its range) or a string.
    SANE_Status setNumber(const char* name, double value);
    SANE_Status setString(const char* name, const std::string& value);

    // An integer or boolean option's value.
    std::optional<SANE_Word> readWord(SANE_Int option) const;

    // Options that report a hardware button or sensor: readable, set only by the user.
    std::vector<SANE_Int> sensors() const;

  private:
    SANE_Handle handle_;
};

} // namespace pm::scanner
