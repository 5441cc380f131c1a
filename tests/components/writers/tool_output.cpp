/*
 * Runs a command-line program, collects what it prints in one string, and turns the table printed
 * by pdfimages into rows. RunTool finds the program, starts it with both output streams on one
 * pipe, reads that pipe to its end and then collects the exit code. PdfImages builds on it without
 * asking for the code, so a tool that cannot start simply gives no rows.
 */
#include "tool_output.h"

#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pm::test {

std::string RunTool(const std::vector<std::string>& argv, int* status) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        if (status)
            *status = -1;
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The tools live in the system's folders, whatever PATH a test gives its program.
    std::string program = argv[0];
    // A name without a slash takes the first executable match; with no match it stays bare, and
    // posix_spawn, unlike posix_spawnp, does not search PATH for it.
    if (program.find('/') == std::string::npos)
        for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
            if (::access((folder + argv[0]).c_str(), X_OK) == 0) {
                program = folder + argv[0];
                break;
            }
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < argv.size(); ++i)
        args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must be closed before the loop below, or read would never report the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reading comes before waitpid because a child that fills the pipe blocks until someone
    // empties it.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int code = -1;
    if (spawned == 0) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    if (status)
        *status = code;
    return out;
}

std::vector<PdfImageRow> PdfImages(const std::string& pdf) {
    std::istringstream in(RunTool({"pdfimages", "-list", pdf}));
    std::string line;
    std::vector<PdfImageRow> rows;
    std::getline(in, line); // heading
    std::getline(in, line); // rule
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PdfImageRow r;
        std::string num, type, comp, interp, object, id, size, ratio, smaskSkip;
        fields >> r.page >> num >> type >> r.width >> r.height >> r.color >> comp >> r.bpc >>
            r.encoding >> interp >> object >> id >> r.xppi >> r.yppi;
        // A line that does not parse as far as the vertical resolution is dropped.
        if (fields)
            rows.push_back(r);
    }
    return rows;
}

} // namespace pm::test
