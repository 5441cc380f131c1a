// What a delivery tells the user when it could not write: once per run, with the folder and
// the reason, and with the promise that the pages are kept for another try.
#pragma once

#include <string>

namespace pm::delivery {

// String ids of the delivery messages.
enum DeliveryString : int {
    kStrCopyFailed = 601,     // "%1" folder, "%2" reason: pages kept
    kStrDocumentFailed = 602, // "%1" document folder, "%2" reason: pages kept
    kStrWritingPage = 603,    // "%1" page, "%2" pages
};

// Shows message `stringId` with the folder and the reason (errno text) unless this run has
// already been told. Any thread; a worker waits for the answer.
void ReportDeliveryFailure(int stringId, const std::string& folder, int error,
                           const std::string& reason = {});
// A run ended with every page delivered: the next failure is news again.
void ResetDeliveryFailureReport();

// The reason text of an errno value, in the user's words where the system's are unclear.
std::string ReasonText(int error);

} // namespace pm::delivery
