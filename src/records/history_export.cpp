#include "records/history_export.h"

#include <algorithm>
#include <charconv>

#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/paths.h"
#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor::HistoryExport {

std::string_view toString(Format format) {
  switch (format) {
    case Format::text: return "text";
    case Format::csv: return "csv";
    case Format::json: return "json";
  }
  return "text";
}

std::optional<Format> formatFromString(std::string_view raw) {
  for (auto f : kAllFormats)
    if (toString(f) == raw) return f;
  return std::nullopt;
}

std::string title(Format format) {
  switch (format) {
    case Format::text: return localized("Text");
    case Format::csv: return localized("CSV (Excel, Numbers)");
    case Format::json: return localized("JSON");
  }
  return {};
}

std::string_view fileExtension(Format format) {
  switch (format) {
    case Format::text: return "txt";
    case Format::csv: return "csv";
    case Format::json: return "json";
  }
  return "txt";
}

std::string plainText(const std::vector<HistoryItem>& items) {
  std::vector<const HistoryItem*> sorted;
  sorted.reserve(items.size());
  for (const auto& i : items) sorted.push_back(&i);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->date < b->date; });
  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i) out += "\n\n";
    out += sorted[i]->finalText;
  }
  return out;
}

namespace {

// One decimal, always with a full stop: the C library's "%.1f" would follow
// the user's locale once the program has set it.
std::string oneDecimal(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  if (r.ec != std::errc()) return "0.0";
  return std::string(buf, r.ptr);
}

bool isFormulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// Apostrophes followed by a formula character: exactly the cells the guard
// writes, so a text that itself begins with an apostrophe survives too.
bool looksGuarded(std::string_view cell, size_t apostrophesAtLeast) {
  size_t n = 0;
  while (n < cell.size() && cell[n] == '\'') ++n;
  return n >= apostrophesAtLeast && n < cell.size() && isFormulaStart(cell[n]);
}

std::string csvData(const std::vector<HistoryItem>& items, const Calendar& calendar) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(items.size() + 1);
  rows.push_back({"Date", "App", "Text", "Original", "Words", "Audio (s)"});
  // The texts come from dictation and from other computers' history: the
  // three text cells are guarded; the program writes the others itself.
  for (const auto& i : items) {
    rows.push_back({iso8601Local(i.date, calendar), guardedCell(i.appName), guardedCell(i.finalText),
                    guardedCell(i.rawText), std::to_string(text::words(i.finalText).size()),
                    oneDecimal(i.audioSeconds)});
  }
  return csvJoin(rows, ';');
}

std::string jsonData(const std::vector<HistoryItem>& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& i : items) list.push_back(historyItemToJson(i, DateForm::iso8601));
  return encodeJson(list, {.prettyPrinted = true, .sortedKeys = true});
}

}  // namespace

std::string data(const std::vector<HistoryItem>& items, Format format, const Calendar& calendar) {
  switch (format) {
    case Format::text: return plainText(items);
    case Format::csv: return csvData(items, calendar);
    case Format::json: return jsonData(items);
  }
  return {};
}

std::string guardedCell(std::string_view cell) {
  if (looksGuarded(cell, 0)) return "'" + std::string(cell);
  return std::string(cell);
}

std::string unguardedCell(std::string_view cell) {
  if (looksGuarded(cell, 1)) cell.remove_prefix(1);
  return std::string(cell);
}

std::string csvJoin(const std::vector<std::vector<std::string>>& rows, char separator) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) out += separator;
      const std::string& cell = row[c];
      bool quote = cell.find_first_of(std::string{separator, '"', '\n', '\r'}) != std::string::npos;
      if (!quote) {
        out += cell;
        continue;
      }
      out += '"';
      out += text::replacingAll(cell, "\"", "\"\"");
      out += '"';
    }
    out += "\r\n";
  }
  if (rows.empty()) out = "\r\n";
  return out;
}

std::vector<std::vector<std::string>> parseCSV(std::string_view input) {
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  // Characters as a reader sees them, so that CR LF is one line break.
  const auto chars = text::graphemes(input);
  auto isLineBreak = [](std::string_view c) { return c == "\n" || c == "\r" || c == "\r\n"; };

  std::string_view separator = ";";
  {
    size_t semicolons = 0, tabs = 0, commas = 0;
    for (auto c : chars) {
      if (isLineBreak(c)) break;
      semicolons += c == ";";
      tabs += c == "\t";
      commas += c == ",";
    }
    size_t best = semicolons;
    if (tabs > best) {
      separator = "\t";
      best = tabs;
    }
    if (commas > best) separator = ",";
  }

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool inQuotes = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    std::string_view c = chars[i];
    if (inQuotes) {
      if (c == "\"") {
        if (i + 1 < chars.size() && chars[i + 1] == "\"") {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == "\"" && field.empty()) {
      inQuotes = true;
    } else if (c == separator) {
      row.push_back(std::move(field));
      field.clear();
    } else if (isLineBreak(c)) {
      row.push_back(std::move(field));
      field.clear();
      if (!(row.size() == 1 && row[0].empty())) rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string suggestedFileName(TimePoint today, const Calendar& calendar) {
  return "Talvenor-" + localized("History") + "-" + dayKey(today, calendar);
}

void exportItems(std::vector<HistoryItem> items, Format format, SaveDialog dialog, TimePoint today,
                 const Calendar& calendar, std::function<void(bool)> done) {
  const std::string proposed = suggestedFileName(today, calendar);
  auto choose = dialog.choosePath;
  choose(proposed, format,
         [items = std::move(items), format, showError = std::move(dialog.showError), calendar,
          done = std::move(done)](std::optional<std::filesystem::path> path) {
           bool written = false;
           if (path) {
             std::string error;
             written = writeFileOutside(*path, data(items, format, calendar), dataFolder(), &error);
             if (!written && showError) showError(error);
           }
           if (done) done(written);
         });
}

}  // namespace talvenor::HistoryExport
