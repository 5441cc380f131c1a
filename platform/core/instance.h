// The single-instance rule and the messages between running instances.
//
// An installation's running instance holds a lock named after its key (the tray window class
// name) and listens on a Unix-domain socket beside it; a second start finds it through the
// lock and posts it requests through the socket. Broadcasts go to every process that joined
// a group of the same name (the program folder), each listening on its own socket in the
// group's folder. Everything lives in a folder only this user can enter ($XDG_RUNTIME_DIR/
// pagemint, else /tmp/pagemint-<uid>, mode 0700), and both ends check that the other runs as
// the same user. When that folder is refused (not this user's, or open to others), a folder
// made with mkdtemp beside it takes its place; the config folder's pagemint/runtime-folder
// names it, so every start of this user finds the same one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pm::instance {

struct Message {
    uint32_t message = 0; // the window message, e.g. 1024 for WM_USER
    int64_t wParam = 0;
    int64_t lParam = 0;
    bool operator==(const Message&) const = default;
};

using Handler = std::function<void(const Message&)>;

// Receives messages on its own thread. Each one goes to the handler (called on that thread)
// or, without a handler, into a queue that notifyFd() signals and take() empties, so a
// message loop can watch the descriptor. A handler must not send to its own mailbox: the
// thread that would receive it is the one running the handler.
class Mailbox {
  public:
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    int notifyFd() const; // readable while take() has something
    std::vector<Message> take();
    // Messages already queued go to the handler at once, on the calling thread. When this
    // returns, the previous handler is not running and is never called again; an empty
    // handler sends messages to the queue again.
    void setHandler(Handler handler);

    struct State; // made only by the functions below
    explicit Mailbox(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

struct Claim {
    std::unique_ptr<Mailbox> mailbox; // set when this process is now the running instance
    bool otherRunning = false;        // another process holds the key
    std::string error;                // why neither, when something failed
};

// Becomes the running instance of `key`; the claim lasts as long as the mailbox.
Claim claimInstance(std::string_view key);
// Whether a process holds `key` ("a tray window of this class exists").
bool instanceRunning(std::string_view key);
// Delivers a message to the running instance of `key`; false when none took it.
bool postToInstance(std::string_view key, const Message& message);

// Joins the broadcast group `name` until the mailbox is destroyed.
std::unique_ptr<Mailbox> joinBroadcast(std::string_view name, std::string* error = nullptr);
// Sends to every member of group `name`, this process's own included; returns how many took
// it.
int broadcast(std::string_view name, const Message& message);

// The private folder everything above lives in, ending in '/'; empty (and `error` set) when
// neither it nor a fallback can be made private. Using a fallback is said once on stderr.
std::string runtimeFolder(std::string* error = nullptr);

} // namespace pm::instance
