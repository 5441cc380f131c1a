// Where the session's connected state comes from: logind on the system bus, or a file that
// tests write.
#pragma once

#include <memory>
#include <optional>

namespace pm::logon {

class SessionSource {
  public:
    virtual ~SessionSource() = default;
    // Connected: the session is active on its seat and not locked. Empty when unknown now.
    virtual std::optional<bool> connected() = 0;
    // Returns after a change may have come, or after `milliseconds`.
    virtual void wait(int milliseconds) = 0;
};

// `$PAGEMINT_LOGON_SOURCE` when set, else logind; null when neither can be reached.
std::unique_ptr<SessionSource> OpenSessionSource();

} // namespace pm::logon
