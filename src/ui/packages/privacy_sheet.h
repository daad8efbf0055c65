#pragma once
// "What Talvenor sends": the short document that names what the program
// processes where, which servers it contacts and with what, written as an A4
// PDF on demand.
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;
class QWidget;

namespace talvenor {

class FilePanels;

namespace PrivacySheet {

struct Host {
  std::string name;     // host, optionally with a path; printed as it is
  std::string purpose;  // localized
  std::string data;     // localized
};

// Model server, update server, pack service, feedback service, from the
// endpoints the process uses.
std::vector<Host> privacyHosts();
// "Talvenor 1.0 for Linux · as of December 15, 2026" in the interface language.
std::string versionLine(const std::string& version, std::chrono::system_clock::time_point date);
std::unique_ptr<QTextDocument> makePrivacyDocument(std::chrono::system_clock::time_point date);
// Writes the document, dated now, replacing a file already there only once
// the new one is complete; false with the reason when the file could not be
// written.
bool writePDF(const std::filesystem::path& file, std::string* error = nullptr);
// Asks where to save (the dialog belongs to `parent`) and writes there; a file
// that cannot be written is logged and shown in an alert over `parent`.
// `done` gets the file written.
void savePDF(FilePanels& panels, QWidget* parent,
             std::function<void(std::optional<std::filesystem::path>)> done = {});

}  // namespace PrivacySheet
}  // namespace talvenor
