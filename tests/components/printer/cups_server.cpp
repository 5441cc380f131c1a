/*
 * Runs a private cupsd out of a temporary folder, with a backend that files each job as a PDF
 * instead of printing it, and measures such PDFs with the poppler tools. The constructor lays out
 * the folder, writes the configuration, starts cupsd and returns once it answers or failure_ says
 * why not. A job then goes from a queue made by addPrinter through the backend into out_, where
 * waitForOutput and jobsWithOutput find it by its job number. The tools, from lpadmin to pdftoppm,
 * are run through Capture, which blocks until they end.
 */
#include "cups_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace pm::test {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The stream is a temporary, so the text is flushed and the file closed before chmod. The mode is
// set separately because the umask would narrow the one given at creation.
void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A loopback port nobody listens on right now.
int FreePort() {
    // Binding to port 0 lets the kernel choose; getsockname then tells which port it took. The
    // result is 0 when either call fails.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A tool's full path, so that it is found also where a test narrows PATH to its stand-ins.
std::string Tool(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
        if (Exists(folder + name))
            return folder + name;
    // A bare name leaves the search to posix_spawnp, which goes through PATH.
    return name;
}

// Runs argv (its first word found by Tool) and returns its standard output (empty when it
// could not run).
std::string Capture(std::vector<std::string> argv, int* exitCode = nullptr) {
    argv[0] = Tool(argv[0]);
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn; the
    // null ends the list.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[65536];
    // The loop ends at end of file, which comes only because the parent closed its own copy of the
    // write end above. Reading comes before waitpid, since a child with more output than the pipe
    // holds would otherwise block and never exit.
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    // -1 stands for a program that could not be started or was ended by a signal, so it can't be
    // mistaken for an exit code.
    if (exitCode)
        *exitCode = rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The capture backend: an empty argument list asks for the device list; a job is copied into
// the folder of its device URI, first under a temporary name so that its final name appears
// only complete.
constexpr const char* kBackend = R"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Capture"'; exit 0; }
out=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$out/.job-$1" || exit 1
printf 'copies=%s\noptions=%s\ntitle=%s\n' "$4" "$5" "$3" > "$out/job-$1.txt"
mv "$out/.job-$1" "$out/job-$1.pdf"
)";

} // namespace

CupsServer::CupsServer() {
    if (!Exists("/usr/sbin/cupsd")) {
        failure_ = "cupsd is not installed (Debian package cups-daemon)";
        return;
    }
    char folder[] = "/tmp/pm-cupsd-XXXXXX";
    if (!::mkdtemp(folder)) {
        failure_ = "no temporary folder";
        return;
    }
    // From here on the destructor has a folder to delete; after the earlier returns root_ is empty
    // and it deletes nothing. mkdtemp makes the folder for its owner alone, so it is opened for
    // cupsd's helpers that run as another user.
    root_ = folder;
    ::chmod(root_.c_str(), 0755);
    for (const char* sub :
         {"/bin", "/bin/backend", "/conf", "/out", "/spool", "/cache", "/state", "/log", "/tmp"})
        ::mkdir((root_ + sub).c_str(), 0755);
    ::chmod((root_ + "/out").c_str(), 0777);
    // ServerBin points at our bin folder, so the stock helpers are linked in beside our own
    // backend folder, which holds the capture backend alone.
    for (const char* sub : {"filter", "daemon", "notifier", "cgi-bin"})
        ::symlink((std::string("/usr/lib/cups/") + sub).c_str(), (root_ + "/bin/" + sub).c_str());
    Write(root_ + "/bin/backend/capture", kBackend, 0700);
    socket_ = root_ + "/cups.sock";
    out_ = root_ + "/out";
    const int port = FreePort();
    Write(root_ + "/conf/cupsd.conf",
          "Listen " + socket_ + "\nListen 127.0.0.1:" + std::to_string(port) +
              "\nLogLevel info\nWebInterface No\nBrowsing Off\n"
              "<Location />\nOrder allow,deny\nAllow localhost\n</Location>\n");
    Write(root_ + "/conf/cups-files.conf",
          "ServerBin " + root_ + "/bin\nRequestRoot " + root_ + "/spool\nTempDir " + root_ +
              "/tmp\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nErrorLog " +
              root_ + "/log/error_log\nAccessLog " + root_ + "/log/access_log\nPageLog " + root_ +
              "/log/page_log\nPrintcap " + root_ + "/printcap\n");
    std::string error;
    // -f keeps cupsd in the foreground, so that cupsd_ is the server itself: running() notices an
    // early exit and the destructor's signal reaches it.
    cupsd_ = Process::start({"/usr/sbin/cupsd", "-f", "-c", root_ + "/conf/cupsd.conf", "-s",
                             root_ + "/conf/cups-files.conf"},
                            {}, &error);
    if (!cupsd_) {
        failure_ = "cupsd did not start: " + error;
        return;
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    // Ready once it answers on its socket; a loaded machine may take a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!cupsd_.running()) {
            failure_ = "cupsd exited at start (see " + root_ + "/log/error_log)";
            return;
        }
        // lpstat -r ends with 0 also when it found no scheduler; only its words tell.
        if (Capture({"lpstat", "-h", socket_, "-r"}).rfind("scheduler is running", 0) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = "cupsd did not answer within 60 s";
}

CupsServer::~CupsServer() {
    if (cupsd_) {
        ::kill(cupsd_.id(), SIGTERM);
        // SIGTERM lets cupsd shut down in order; after 20 seconds it is killed. The folder is
        // removed only after the last wait, when cupsd no longer writes into it.
        if (!cupsd_.wait(std::chrono::seconds(20)))
            cupsd_.kill();
        cupsd_.wait();
    }
    if (!root_.empty())
        Capture({"rm", "-rf", root_});
}

// Puts -h and the private socket right after the program's name, so the command reaches this
// cupsd. argv must hold at least that name. Only exit code 0 counts as success.
bool CupsServer::run(const std::vector<std::string>& argv) {
    std::vector<std::string> full = {argv[0], "-h", socket_};
    full.insert(full.end(), argv.begin() + 1, argv.end());
    int code = -1;
    Capture(full, &code);
    return code == 0;
}

bool CupsServer::addPrinter(const std::string& name) {
    const bool first = printers_++ == 0;
    // The device URI carries the output folder: the backend strips "capture:" from it and writes
    // job 7 to job-7.pdf there.
    if (!run({"lpadmin", "-p", name, "-E", "-v", "capture:" + out_, "-P",
              "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd", "-o", "PageSize=A4", "-o",
              "media=A4"})) {
        failure_ = "lpadmin could not add " + name;
        return false;
    }
    // The first printer becomes the default destination; later ones leave that as it is.
    if (first)
        run({"lpadmin", "-d", name});
    return true;
}

std::string CupsServer::output(int jobId) const {
    return out_ + "/job-" + std::to_string(jobId) + ".pdf";
}

// Existence is enough, since the backend renames the finished PDF into place, after writing the
// job's .txt. A job that fails in the backend shows only as a timeout.
bool CupsServer::waitForOutput(int jobId, int timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!Exists(output(jobId))) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<int> CupsServer::jobsWithOutput() const {
    std::vector<int> ids;
    if (DIR* dir = ::opendir(out_.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            int id = 0;
            char tail[8] = {};
            // "job-12.pdf" gives 12 and "pdf" and is taken; "job-12.txt" fails on the tail, and
            // the unfinished ".job-12" on its leading dot.
            if (std::sscanf(e->d_name, "job-%d.%4s", &id, tail) == 2 && std::string(tail) == "pdf")
                ids.push_back(id);
        }
        ::closedir(dir);
    }
    // readdir promises no order, so the numbers are sorted for the caller.
    std::sort(ids.begin(), ids.end());
    return ids;
}

PdfFacts ReadPdfFacts(const std::string& pdf) {
    PdfFacts facts;
    std::istringstream lines(Capture({"pdfinfo", pdf}));
    for (std::string line; std::getline(lines, line);) {
        // The numbers follow the label: "Page size: 595 x 842 pts" gives 595 and 842. If pdfinfo
        // prints nothing, the facts keep their defaults.
        if (line.rfind("Pages:", 0) == 0)
            facts.pages = std::atoi(line.c_str() + 6);
        else if (line.rfind("Page size:", 0) == 0)
            std::sscanf(line.c_str() + 10, "%lf x %lf", &facts.widthPt, &facts.heightPt);
    }
    return facts;
}

std::vector<PdfPicture> ReadPdfPictures(const std::string& pdf) {
    std::vector<PdfPicture> pictures;
    std::istringstream lines(Capture({"pdfimages", "-list", pdf}));
    for (std::string line; std::getline(lines, line);) {
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        std::istringstream fields(line);
        PdfPicture p;
        std::string num, type, color, comp, bpc, enc, interp, object, id;
        // The heading and the dashes below it drop out because their first word is not a number.
        // Rows of another type, such as smask, are left out too.
        if (fields >> p.page >> num >> type >> p.width >> p.height >> color >> comp >> bpc >> enc >>
                interp >> object >> id >> p.xppi >> p.yppi &&
            type == "image")
            pictures.push_back(p);
    }
    return pictures;
}

InkBox FindInk(const std::string& pdf, int page, int dpi) {
    InkBox box;
    const std::string pgm = Capture({"pdftoppm", "-r", std::to_string(dpi), "-gray", "-f",
                                     std::to_string(page), "-l", std::to_string(page), pdf});
    // "P5\n<w> <h>\n255\n" then the pixels.
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used) != 3)
        return box;
    // %n counts up to the end of the third number, and one whitespace byte follows before the
    // pixels. "P5\n1240 1754\n255\n" gives used = 16, so they start at 17.
    const size_t start = static_cast<size_t>(used) + 1;
    if (pgm.size() < start + static_cast<size_t>(w) * h)
        return box;
    box.width = w;
    box.height = h;
    // Left and top start past the last pixel so that the first dark one lowers them; on a page
    // without ink they stay at w and h. Dark means below 128, and right and bottom name the last
    // dark pixel itself, not the one after it.
    box.left = w;
    box.top = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (static_cast<uint8_t>(pgm[start + static_cast<size_t>(y) * w + x]) < 128) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

} // namespace pm::test
