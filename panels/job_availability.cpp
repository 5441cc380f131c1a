/*
 * Gathers what the machine offers for the optional jobs into one JobAvailability record. Most
 * answers are forwarded from the delivery, OCR and library modules; this code itself only unpacks
 * the printer list and the application slots, and keeps no state of its own.
 */
#include "panels/job_availability.h"

#include "delivery/apps/scan_targets.h"
#include "delivery/handoff/sorell.h"
#include "delivery/mail/send_mail.h"
#include "panels/ocr_presence.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::panels {


bool PrinterAvailable() {
    return shell::TheLibraries().printerAvailable;
}

std::vector<std::string> PrinterNames() {
    std::vector<std::string> names;
    if (const PmPrinterList* list = shell::TheLibraries().printerList)
        for (int i = 0; i < list->count; ++i)
            names.emplace_back(list->entries[i].name);
    return names;
}

bool MailAvailable() {
    return delivery::MailAvailable();
}

bool FindSorellProgram() {
    return delivery::FindSorellProgram();
}

std::vector<ScanApplication> ScanApplications() {
    std::vector<ScanApplication> apps;
    const delivery::AppSlots slots = delivery::ReadAppSlots();
    // Empty slots are passed over but the slot number is kept: with slots 0 and 3 filled, the
    // entries say 0 and 3, which are targets 4 and 7.
    for (int slot = 0; slot < 5; ++slot)
        if (slots[slot].present)
            apps.push_back({slot, slots[slot].name, slots[slot].path});
    return apps;
}

bool ScanAppsAvailable() {
    return delivery::ScanAppsAvailable();
}

// InstallJobPanels hands this over as the availability hook.
scanrun::JobAvailability QueryJobAvailability() {
    scanrun::JobAvailability a;
    a.printer = PrinterAvailable();
    a.mail = MailAvailable();
    a.anyOcrEngine = AnyOcrEngineInstalled();
    a.sorellProgram = FindSorellProgram();
    a.scanApps = ScanAppsAvailable();
    a.readiris = FindReadiris();
    a.abbyyEngine = FindAbbyyEngine();
    a.abbyyPdf = AbbyyCanWritePdf();
    a.sprintBasic = SprintBasicFound();
    a.tavrin = TavrinInstalled();
    a.tesseract = TesseractAvailable();
    return a;
}

} // namespace pm::panels
