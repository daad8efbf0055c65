#pragma once
// Feedback without the feedback service: a new email to the support address
// in the desktop's mail program with the typed message as its body, and the
// diagnostic report saved to the Downloads folder to be attached by hand
// ("mailto:" addresses carry no attachments). Nothing the user typed is
// dropped on the way, and every outcome is told in an alert.
#include <optional>
#include <string>

#include "support/support_desktop.h"

namespace talvenor {

inline constexpr const char* kSupportAddress = "support@talvenor.com";

// The "mailto:" address of a message to the support address.
std::string supportMailUrl(const std::string& subject, const std::string& body);

// The subject becomes "Talvenor <version>: <subject>".
void mailDiagnosticFile(SupportDesktop& desktop, const std::string& body, const std::string& subject,
                        const std::optional<std::string>& report, const std::string& fileName);

// Writes the text to the Downloads folder and shows it; false with an alert
// when it could not be written. `alertOnSuccess` adds the saved alert.
bool saveDiagnosticFile(SupportDesktop& desktop, const std::string& text, const std::string& fileName,
                        bool alertOnSuccess = true);

}  // namespace talvenor
