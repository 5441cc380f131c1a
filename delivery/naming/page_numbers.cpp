/*
 * Remembers, per table, which number and width each page's output was given, so its path can be
 * rebuilt later. StartNumberTable sets the naming rule and clears the old run, and must come
 * before that run's pages are recorded. The tables are shared by the whole process and guarded by
 * one mutex.
 */
#include "delivery/naming/page_numbers.h"

#include <array>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace pm::delivery {

namespace {

struct Entry {
    uint16_t number = 0;
    uint32_t digits = 0; // the width it was written with: a roll-over changes it within a run
};

struct Table {
    NameRule rule;
    std::vector<Entry> entries;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Call with Lock() held and keep it while using the reference.
Table& TableOf(NumberTable table) {
    static std::array<Table, 4> tables;
    return tables[static_cast<size_t>(table)];
}

} // namespace

void StartNumberTable(NumberTable table, const NameRule& rule) {
    std::lock_guard guard(Lock());
    Table& t = TableOf(table);
    t.rule = rule;
    t.entries.clear();
}

void RecordPageNumber(NumberTable table, size_t page, const Claim& claim) {
    if (page > 65535)
        return;
    std::lock_guard guard(Lock());
    Table& t = TableOf(table);
    // Skipped pages get blank entries: recording pages 0 and 2 leaves page 1 with number 0, which
    // means no output.
    if (t.entries.size() <= page)
        t.entries.resize(page + 1);
    t.entries[page] = {claim.number, claim.digits};
}

uint16_t PageNumber(NumberTable table, size_t page) {
    std::lock_guard guard(Lock());
    const Table& t = TableOf(table);
    return page < t.entries.size() ? t.entries[page].number : 0;
}

std::string PageOutputName(NumberTable table, size_t page) {
    std::lock_guard guard(Lock());
    const Table& t = TableOf(table);
    if (page >= t.entries.size() || t.entries[page].number == 0)
        return {};
    const Entry& e = t.entries[page];
    return BuildOutputName(t.rule.folder, t.rule.prefix, t.rule.extension, e.number, e.digits);
}

size_t RecordedPages(NumberTable table) {
    std::lock_guard guard(Lock());
    return TableOf(table).entries.size();
}

void ForgetPageNumber(NumberTable table, size_t page) {
    std::lock_guard guard(Lock());
    Table& t = TableOf(table);
    if (page < t.entries.size())
        t.entries[page] = {};
}

// Takes no lock itself, because the functions it calls lock the same non-recursive mutex. The
// blanked entry stays in the table, so a repeated call returns false instead of deleting the page
// before.
bool DeleteLastRecordedOutput(NumberTable table) {
    const size_t pages = RecordedPages(table);
    if (pages == 0)
        return false;
    const std::string name = PageOutputName(table, pages - 1);
    if (name.empty())
        return false;
    ::unlink(name.c_str());
    ForgetPageNumber(table, pages - 1);
    return true;
}

} // namespace pm::delivery
