/*
 * Answers whether the session is connected, either by rereading a small file or by asking logind
 * over the system bus. OpenSessionSource picks the source, and its user then alternates
 * connected() and wait(). For logind the two work as a pair: wait() dispatches bus signals, which
 * only mark the cached state as stale, and the next connected() reads the properties again. The
 * session's object path is found once, in open(), and serves both the signal match and the
 * property reads.
 */
#include "session_source.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef PM_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace pm::logon {

namespace {

// A file holding "active" or "inactive"; a missing or other file counts as active.
class FileSource final : public SessionSource {
  public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}
    std::optional<bool> connected() override {
        std::ifstream in(path_);
        std::string word;
        in >> word;
        // The file is opened afresh on each call, so an edit shows at the next poll. Only the
        // first word counts, and the result is never empty.
        return word != "inactive";
    }
    void wait(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

  private:
    std::string path_;
};

#ifdef PM_HAVE_SD_BUS
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

class LogindSource final : public SessionSource {
  public:
    // Also runs after an open() that failed half way: both calls accept null. The slot goes first,
    // while its bus still exists.
    ~LogindSource() override {
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

    bool open() {
        if (sd_bus_open_system(&bus_) < 0)
            return false;
        if (!findSession())
            return false;
        // The match names the session's object path, so findSession() must have filled path_
        // before this. A change of any property on that object triggers the callback.
        const std::string match = "type='signal',sender='" + std::string(kLogind) + "',path='" +
                                  path_ +
                                  "',interface='org.freedesktop.DBus.Properties',"
                                  "member='PropertiesChanged'";
        return sd_bus_add_match(bus_, &slot_, match.c_str(), &LogindSource::changed, this) >= 0;
    }

    std::optional<bool> connected() override {
        // dirty_ starts true, so the first call reads the bus after the match is in place. When
        // Active cannot be read the flag stays set and the next call tries again.
        if (dirty_) {
            int active = 0, locked = 0;
            if (!readBool("Active", active))
                return std::nullopt;
            readBool("LockedHint", locked); // older logind has no lock hint
            state_ = active && !locked;
            dirty_ = false;
        }
        return state_;
    }

    void wait(int milliseconds) override {
        // sd-bus takes microseconds, hence the factor of 1000. The loop then drains all queued
        // messages, which is where changed() gets called.
        sd_bus_wait(bus_, static_cast<uint64_t>(milliseconds) * 1000);
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
    }

  private:
    static int changed(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<LogindSource*>(self)->dirty_ = true;
        return 0;
    }

    // The 'b' type is written through an int, as sd-bus stores booleans, so `out` must not be a
    // bool.
    bool readBool(const char* property, int& out) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_get_property_trivial(bus_, kLogind, path_.c_str(), kSession, property,
                                                  &error, 'b', &out);
        sd_bus_error_free(&error);
        return r >= 0;
    }

    // The arguments pass through C varargs, so their types must match `types` exactly: a uint32_t
    // for "u", a C string for "s".
    bool callForPath(const char* method, const char* types, auto... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_, kLogind, kManagerPath, kManager, method, &error, &reply,
                                   types, args...);
        const char* path = nullptr;
        if (r >= 0)
            r = sd_bus_message_read(reply, "o", &path);
        // The string belongs to the reply, so it is copied before the reply is released.
        if (r >= 0 && path)
            path_ = path;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0 && path;
    }

    // This process's session; a program started outside one (a user service, say) follows
    // the user's graphical session.
    bool findSession() {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
            if (callForPath("GetSession", "s", id))
                return true;
        if (callForPath("GetSessionByPID", "u", static_cast<uint32_t>(getpid())))
            return true;
        // From here path_ holds the user's object for a moment, until the Display property
        // supplies the path of a session.
        if (!callForPath("GetUser", "u", static_cast<uint32_t>(getuid())))
            return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_get_property(bus_, kLogind, path_.c_str(), "org.freedesktop.login1.User",
                                    "Display", &error, &reply, "(so)");
        const char* id = nullptr;
        const char* path = nullptr;
        if (r >= 0)
            r = sd_bus_message_read(reply, "(so)", &id, &path);
        // A user without a graphical session has an empty id in Display, so the path alone does
        // not prove that there is one.
        const bool found = r >= 0 && path && id && *id;
        if (found)
            path_ = path;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return found;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::string path_;
    bool dirty_ = true;
    bool state_ = true;
};
#endif

} // namespace

std::unique_ptr<SessionSource> OpenSessionSource() {
    if (const char* file = std::getenv("PAGEMINT_LOGON_SOURCE"); file && *file)
        return std::make_unique<FileSource>(file);
#ifdef PM_HAVE_SD_BUS
    auto logind = std::make_unique<LogindSource>();
    if (logind->open())
        return logind;
#endif
    return nullptr;
}

} // namespace pm::logon
