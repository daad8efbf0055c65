/*
 * Carries a message and an optional report to support by way of the desktop. mailDiagnosticFile
 * first tries the address built by supportMailUrl, and whether the desktop took it decides what
 * goes to the Downloads folder: the report alone, or the message with the report behind it. Both
 * ways share saveDiagnosticFile, which tells a failure itself, so its caller adds an alert only on
 * success.
 */
#include "support/mail_road.h"

#include "cleanup/http_client.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "text/text.h"

#ifndef TALVENOR_VERSION
#define TALVENOR_VERSION ""
#endif

namespace talvenor {

std::string supportMailUrl(const std::string& subject, const std::string& body) {
  // Mail programs expect CRLF line breaks in a mailto body.
  std::string crlf = text::replacingAll(body, "\r\n", "\n");
  // Line breaks were reduced to LF first, because an existing CRLF would become CR CR LF here:
  // "a\r\nb\nc" turns into "a\nb\nc" and then into "a\r\nb\r\nc".
  crlf = text::replacingAll(crlf, "\n", "\r\n");
  return std::string("mailto:") + kSupportAddress + "?subject=" + percentEncodeQueryValue(subject) +
         "&body=" + percentEncodeQueryValue(crlf);
}

bool saveDiagnosticFile(SupportDesktop& desktop, const std::string& text, const std::string& fileName,
                        bool alertOnSuccess) {
  const auto folder = desktop.downloadsFolder();
  std::string error;
  if (!folder) {
    error = localized("There is no Downloads folder.");
  } else if (writeFileAtomically(*folder / fileName, text, &error)) {
    desktop.reveal(*folder / fileName);
    if (alertOnSuccess)
      desktop.showAlert(localized("Diagnostic file saved"),
                        localizedFormat("No email app is set up. Please send the file from the Downloads folder to %@.",
                                        {kSupportAddress}));
    return true;
  }
  // Reached without a folder or after a failed write; the error text becomes the opening sentence
  // of the alert.
  desktop.showAlert(localized("The file could not be saved"),
                    localizedFormat("%@ Please write to %@.", {error, kSupportAddress}));
  return false;
}

void mailDiagnosticFile(SupportDesktop& desktop, const std::string& body, const std::string& subject,
                        const std::optional<std::string>& report, const std::string& fileName) {
  const std::string fullSubject = std::string("Talvenor ") + TALVENOR_VERSION + ": " + subject;
  // The address is opened before anything is saved, because the result decides what the file has
  // to hold.
  if (desktop.openUrl(supportMailUrl(fullSubject, body))) {
    if (!report) return;
    // The message is in the new email; the report waits in Downloads to be attached.
    if (saveDiagnosticFile(desktop, *report, fileName, false))
      desktop.showAlert(localized("Diagnostic file saved"),
                        localizedFormat("Your message is in a new email to %@. Please attach the file %@ from the "
                                        "Downloads folder.",
                                        {kSupportAddress, fileName}));
    return;
  }
  // No mail program: the message is kept in the saved file, ahead of the report.
  std::string file = body;
  if (report) file += "\n\n" + *report;
  // Passing false keeps saveDiagnosticFile silent on success, so the one alert shown can say
  // whether the file holds a report too.
  if (saveDiagnosticFile(desktop, file, fileName, false)) {
    desktop.showAlert(localized("No email app is set up"),
                      report ? localizedFormat("Your message and the diagnostic report were saved as %@ in the "
                                               "Downloads folder. Please send the file to %@.",
                                               {fileName, kSupportAddress})
                             : localizedFormat("Your message was saved as %@ in the Downloads folder. Please send it "
                                               "to %@.",
                                               {fileName, kSupportAddress}));
  }
}

}  // namespace talvenor
