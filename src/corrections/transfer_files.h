#pragma once
// The personal dictionary and snippets as files: the program's JSON envelope
// and CSV for writing; the envelope, a bare array of stored records and CSV
// (UTF-8, UTF-16 with a byte-order mark, or Windows-1252) for reading. Neither direction touches a store:
// imports give new items for the import plan.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/types/vocabulary.h"
#include "corrections/file_dialogs.h"
#include "records/calendar.h"
#include "records/history_export.h"
#include "core/types/term_length.h"

namespace talvenor::TransferFormats {

enum class FileFormat { json, csv };
inline constexpr std::array<FileFormat, 2> kAllFileFormats{FileFormat::json, FileFormat::csv};
std::string_view toString(FileFormat format);
std::optional<FileFormat> fileFormatFromString(std::string_view raw);
// "JSON" everywhere, "CSV (Excel, Numbers)" in the interface language.
std::string title(FileFormat format);
std::string_view fileExtension(FileFormat format);

// Why a file could not be imported; the description is what the user reads
// under the alert title "Import failed".
class ImportError final : public std::exception, public LocalizedError {
 public:
  enum class Kind {
    unreadable,
    wrongKind,
    empty,
    tooLarge,  // more than the importer reads
    notABackup,
    badText,  // a line that is no text: bytes that are not UTF-8, or control characters
    tooManyEntries,  // more than kMaximumEntries
    termTooLong,     // a term, misheard form or trigger longer than kMaximumTermCharacters
    textTooLong,     // a snippet's text, or another cell of a CSV, longer than kMaximumTextCharacters
  };
  explicit ImportError(Kind kind, std::optional<std::int64_t> line = std::nullopt);
  Kind kind() const { return kind_; }
  // The line (from 1) that could not be read, for `badText`.
  std::optional<std::int64_t> line() const { return line_; }
  std::string localizedDescription() const override;
  const char* what() const noexcept override;  // the English description

 private:
  Kind kind_;
  std::optional<std::int64_t> line_;
  std::string english_;
};

// The title of the alert that shows an ImportError.
std::string importFailedTitle();

inline constexpr const char* kDictionaryFormat = "talvenor.dictionary";
inline constexpr const char* kSnippetsFormat = "talvenor.snippets";
// Files beyond this are refused before they are read.
inline constexpr std::size_t kMaximumFileBytes = std::size_t{32} << 20;
// More entries than one import takes (no personal list is this long); a CSV
// is refused before it is parsed when its lines or cells say so.
inline constexpr std::size_t kMaximumEntries = 100'000;
inline constexpr std::size_t kMaximumCsvCells = 20 * kMaximumEntries;
// The limit every road holds (see term_length.h).
inline constexpr std::size_t kMaximumTermCharacters = ::talvenor::kMaximumTermCharacters;
// A snippet's text: some pages of a letter, an address block or a template
// are far below it. Also the bound of any CSV cell that is no term (the
// misheard forms of one term together, columns the import does not read).
inline constexpr std::size_t kMaximumTextCharacters = 20'000;
// Whether a text has more than `limit` characters (code points).
bool longerThan(std::string_view text, std::size_t limit);
// Throws termTooLong when a term, one of its misheard forms or a trigger is
// longer than kMaximumTermCharacters, textTooLong when a snippet's text is
// longer than kMaximumTextCharacters.
void checkTermLengths(const std::vector<DictionaryEntry>& entries);
void checkTermLengths(const std::vector<Snippet>& snippets);

struct ExportedTerm {
  std::string term;
  std::vector<std::string> aliases;
  friend bool operator==(const ExportedTerm&, const ExportedTerm&) = default;
};

struct ExportedSnippet {
  std::string trigger;
  std::string expansion;
  friend bool operator==(const ExportedSnippet&, const ExportedSnippet&) = default;
};

template <class Item>
struct Envelope {
  std::string format;
  std::int64_t version = 1;
  TimePoint exportedAt;
  std::vector<Item> items;
};

// Pretty-printed, keys sorted, "/" unescaped, UTF-8.
std::string encodeEnvelope(const Envelope<ExportedTerm>& envelope);
std::string encodeEnvelope(const Envelope<ExportedSnippet>& envelope);

std::string exportDictionary(const std::vector<DictionaryEntry>& entries, FileFormat format,
                             TimePoint now = std::chrono::system_clock::now());
std::string exportSnippets(const std::vector<Snippet>& snippets, FileFormat format,
                           TimePoint now = std::chrono::system_clock::now());

// New items (fresh ids) in file order; throw ImportError.
std::vector<DictionaryEntry> importDictionary(std::string_view bytes);
std::vector<Snippet> importSnippets(std::string_view bytes);

// The aliases of a text: pieces between "," and "|", trimmed, empty ones
// dropped. A piece in double quotes ("" for a quote) keeps "," and "|".
std::vector<std::string> parseAliases(std::string_view text);
// The aliases as one text, ", " between them, quoting those that hold "," or
// "|" or begin with a quote, so that parseAliases gives them back whole.
std::string joinAliases(const std::vector<std::string>& aliases);

// The CSV rows without a first row whose trimmed, lower-cased first cell is
// one of the header words. A first cell longer than a term, or any other
// longer than kMaximumTextCharacters, ends the reading with termTooLong or
// textTooLong before the rest of that cell is read.
std::vector<std::vector<std::string>> csvRows(std::string_view text, const std::set<std::string>& headerWords);
const std::set<std::string>& dictionaryHeaderWords();
const std::set<std::string>& snippetHeaderWords();

// The spreadsheet formula guard of the CSV files (see HistoryExport).
using HistoryExport::guardedCell;
using HistoryExport::unguardedCell;

// "Talvenor Dictionary" / "Talvenor Snippets" in the interface language.
std::string suggestedDictionaryFileName();
std::string suggestedSnippetsFileName();

// The bytes of a file the user picked: a file larger than `limit` is refused
// as tooLarge before it is read, one that cannot be read is unreadable.
std::string readImportFile(const std::filesystem::path& path, std::size_t limit = kMaximumFileBytes);

// The pages' roads. The type a format is saved and opened as.
FileType fileType(FileFormat format);
// Each answers once its dialog closes, and not at all when the dialog went
// with its window.
// Asks where to save under the proposed name, then writes the contents; a
// write failure is shown. `done` hears true when written.
void saveExport(std::string contents, const std::string& proposedName, FileFormat format, const FileDialogs& dialogs,
                std::function<void(bool)> done = {});
// The same for any file type, with the alert's title for a failed write.
void saveToChosenFile(std::string contents, const std::string& proposedName, const FileType& type,
                      const FileDialogs& dialogs, std::string failureTitle, std::function<void(bool)> done = {});
// Asks for a JSON or CSV file and imports it; a failure is shown in the
// "Import failed" alert and gives none, as does cancelling.
void importDictionaryFile(const FileDialogs& dialogs,
                          std::function<void(std::optional<std::vector<DictionaryEntry>>)> done);
void importSnippetsFile(const FileDialogs& dialogs, std::function<void(std::optional<std::vector<Snippet>>)> done);

}  // namespace talvenor::TransferFormats
