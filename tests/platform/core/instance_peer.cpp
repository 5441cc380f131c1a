// A second process for the instance tests.
//   claim <key> <out> <count>   become the instance, record <count> messages, exit 0 (3: taken)
//   join <name> <out> <count>   join the broadcast group, record <count> messages
//   post <key> <message> <wParam>        exit 0 when delivered
//   broadcast <name> <message> <wParam>  exit with the number reached
// Records are lines "message wParam lParam"; "<out>.ready" appears once messages can come.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <poll.h>

#include "platform/core/instance.h"

using namespace pm::instance;

static int record(Mailbox& box, const std::string& out, int count) {
    std::fclose(std::fopen((out + ".ready").c_str(), "w"));
    std::string lines;
    int seen = 0;
    while (seen < count) {
        pollfd pfd{box.notifyFd(), POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        for (const Message& m : box.take()) {
            lines += std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                     std::to_string(m.lParam) + "\n";
            ++seen;
        }
    }
    std::string tmp = out + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), out.c_str());
    return seen == count ? 0 : 5;
}

int main(int argc, char** argv) {
    if (argc < 4)
        return 64;
    std::string mode = argv[1];
    if (mode == "claim" && argc == 5) {
        Claim claim = claimInstance(argv[2]);
        if (!claim.mailbox)
            return claim.otherRunning ? 3 : 4;
        return record(*claim.mailbox, argv[3], std::atoi(argv[4]));
    }
    if (mode == "join" && argc == 5) {
        auto box = joinBroadcast(argv[2]);
        return box ? record(*box, argv[3], std::atoi(argv[4])) : 4;
    }
    Message m{uint32_t(std::atoi(argv[3])), argc > 4 ? std::atoll(argv[4]) : 0, 0};
    if (mode == "post")
        return postToInstance(argv[2], m) ? 0 : 1;
    if (mode == "broadcast")
        return broadcast(argv[2], m);
    return 64;
}
