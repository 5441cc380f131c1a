// A private cupsd for tests: its own configuration, spool and socket in a temporary folder,
// listening on a socket and a loopback port, with queues that print through CUPS's real
// filters into a capture backend that keeps each job's output as <out>/job-<id>.pdf.
#pragma once

#include <string>
#include <vector>

#include "platform/core/process.h"

namespace pm::test {

class CupsServer {
  public:
    CupsServer();
    ~CupsServer(); // stops cupsd and removes its folder

    // Empty when cupsd runs; otherwise why it could not start (tests skip with it).
    const std::string& failure() const { return failure_; }
    const std::string& socket() const { return socket_; }
    const std::string& outFolder() const { return out_; }

    // Adds a queue with the generic PDF printer driver on A4 paper; the first one added is the
    // default. False (and failure() set) when lpadmin refused.
    bool addPrinter(const std::string& name);
    // Runs a CUPS command-line tool (lpadmin, cupsreject ...) against this server.
    bool run(const std::vector<std::string>& argv);

    // Waits until job `id`'s output is complete (its backend wrote the marker file).
    bool waitForOutput(int jobId, int timeoutSeconds = 60) const;
    std::string output(int jobId) const; // path of the job's PDF
    // Every job id with output, ascending.
    std::vector<int> jobsWithOutput() const;

  private:
    std::string root_, socket_, out_, failure_;
    Process cupsd_;
    int printers_ = 0;
};

// The `pdfinfo` fields of a PDF: page count and the first page's size in points.
struct PdfFacts {
    int pages = 0;
    double widthPt = 0, heightPt = 0;
};
PdfFacts ReadPdfFacts(const std::string& pdf);

// The pictures placed on the pages (`pdfimages -list`): page, pixels and resolution, so the
// printed size is pixels / ppi inches.
struct PdfPicture {
    int page = 0, width = 0, height = 0;
    double xppi = 0, yppi = 0;
};
std::vector<PdfPicture> ReadPdfPictures(const std::string& pdf);

// The box of dark pixels of `page` (from 1) rendered at `dpi`, in pixels of that rendering,
// and the rendering's size. Empty box (right < left) when the page is blank.
struct InkBox {
    int width = 0, height = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
};
InkBox FindInk(const std::string& pdf, int page, int dpi);

} // namespace pm::test
