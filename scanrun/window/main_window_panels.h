// What the main window needs of the job panels and the deliveries, which live in libraries
// above this one: they fill these hooks (panels/ at start-up, the deliveries later), and the
// main window calls them without knowing their code.
#pragma once

#include <functional>

#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::scanrun {

// Which optional jobs and engines this machine offers. Refreshed each time the main window
// opens; the scan thread and the panels read the copy kept here.
struct JobAvailability {
    bool printer = false;       // `PrinterAvailable`: the printer and COPY libraries loaded
    bool mail = false;          // `MailAvailable`
    bool anyOcrEngine = false;  // `AnyOcrEngineInstalled`
    bool sorellProgram = false; // `FindSorellProgram`
    bool scanApps = false;      // `ScanAppsAvailable`
    bool readiris = false;      // `FindReadiris`
    bool abbyyEngine = false;   // `FindAbbyyEngine`
    bool abbyyPdf = false;      // `AbbyyCanWritePdf`
    bool sprintBasic = false;   // `SprintBasicFound`
    bool tavrin = false;        // `TavrinInstalled`
    bool tesseract = false;     // Tesseract with a language installed
};

JobAvailability& TheJobAvailability();

// A delivery's answer: whether it took the run, and whether it shows the main window again
// itself when it is done.
struct DeliveryOutcome {
    bool handled = false;
    bool showsWindowItself = false;
};

struct JobPanelHooks {
    // Creates the panel of `jobType` as a child of the panel frame; null when its template
    // is missing. The panel stores its handle in TheMainWindow().panels when it initialises.
    std::function<ui::Hwnd(int jobType, ui::Hwnd frame)> create;
    // Restores the defaults of the PDF, OCR or Scan job through its panel.
    std::function<void(int jobType)> restoreDefaults;
    // Gives the job's panel its state after a delete that left no page (afterDelivery false)
    // or after a delivery (true).
    std::function<void(int jobType, bool afterDelivery)> runEndedState;
    // Asks the machine which optional jobs and engines it has.
    std::function<JobAvailability()> availability;
    // Hands the run to the delivery of "Purpose". Empty: nothing delivers yet, and the page
    // list stays as it is.
    std::function<DeliveryOutcome(JobInfo& info)> deliver;
};

void SetJobPanelHooks(JobPanelHooks hooks);
const JobPanelHooks& TheJobPanelHooks();

} // namespace pm::scanrun
