#pragma once
// The history export as plain text, CSV or JSON, and the program's one CSV
// writer and reader (the dictionary and snippet transfer files use them
// too). No windows here: the save dialog is a thin layer over `exportItems`.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/calendar.h"
#include "records/history_item.h"

namespace talvenor::HistoryExport {

enum class Format { text, csv, json };
inline constexpr std::array<Format, 3> kAllFormats{Format::text, Format::csv, Format::json};
std::string_view toString(Format format);
std::optional<Format> formatFromString(std::string_view raw);
// "Text", "CSV (Excel, Numbers)", "JSON" in the interface language.
std::string title(Format format);
// The file extension the save dialog adds: "txt", "csv", "json".
std::string_view fileExtension(Format format);

// The final texts, oldest first, a blank line between neighbours.
std::string plainText(const std::vector<HistoryItem>& items);
// The file contents. CSV dates are written in the calendar's zone.
std::string data(const std::vector<HistoryItem>& items, Format format, const Calendar& calendar = Calendar::current());

// Rows joined by CR LF (one after the last row too); a cell holding the
// separator, a double quote, a line feed or a carriage return is quoted with
// its quotes doubled; every other cell is written exactly as it is.
std::string csvJoin(const std::vector<std::vector<std::string>>& rows, char separator);
// A spreadsheet runs a cell that begins with "=", "+", "-", "@", a tab or a
// carriage return as a formula (it drops the leading blank and reads on), so
// exported cells like that get a leading apostrophe; reading takes it off
// again, so every text comes back as it was.
std::string guardedCell(std::string_view cell);
std::string unguardedCell(std::string_view cell);
// The most characters (code points) a cell of a column may hold; a cell
// that goes past it is not read on.
struct CsvCellLimits {
  std::vector<std::size_t> columns;       // from the first column on
  std::size_t otherColumns = SIZE_MAX;    // columns past those
  std::size_t of(std::size_t column) const { return column < columns.size() ? columns[column] : otherColumns; }
};
struct CsvCellTooLong : std::runtime_error {
  explicit CsvCellTooLong(std::size_t c) : std::runtime_error("CSV cell too long"), column(c) {}
  std::size_t column;
};
// Every row, header included. The separator (";", tab or ",") is the one the
// first line holds most often; empty lines give no row. Characters are read
// as a reader sees them: a quote or separator with a mark on it is text.
// Throws CsvCellTooLong at the first cell past its limit; otherwise never fails.
std::vector<std::vector<std::string>> parseCSV(std::string_view text, const CsvCellLimits& limits = {});

// "Talvenor-History-2026-03-05", the word in the interface language.
std::string suggestedFileName(TimePoint today, const Calendar& calendar = Calendar::current());

// The steps of saving an export, so that the road from the dialog to the
// file is the same with and without windows.
struct SaveDialog {
  // Asks where to save, proposing the name (without extension); `chosen`
  // gets the path once the dialog closes, none when the user cancels, and is
  // never called when the dialog goes with its window.
  std::function<void(const std::string& proposedName, Format format,
                     std::function<void(std::optional<std::filesystem::path>)> chosen)>
      choosePath;
  // Shows why the file could not be written; returns at once.
  std::function<void(const std::string& error)> showError;
};
// Asks for the place, then writes the contents atomically; an error is shown,
// nothing is retried and the history is not touched. `done` hears true when
// the file was written (not at all when the dialog went unanswered).
void exportItems(std::vector<HistoryItem> items, Format format, SaveDialog dialog, TimePoint today,
                 const Calendar& calendar = Calendar::current(), std::function<void(bool)> done = {});

}  // namespace talvenor::HistoryExport
