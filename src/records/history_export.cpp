#include "records/history_export.h"

#include <algorithm>
#include <charconv>

#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/paths.h"
#include "core/base/localization.h"
#include "text/text.h"

#include <unicode/uchar.h>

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

namespace {

// Whether the ASCII byte at `i` is a character of its own as a reader sees
// it (a grapheme): a line break always is; any other not when a mark or a
// joiner follows it, or a prepended sign stands before it.
bool standsAlone(std::string_view s, std::size_t i) {
  if (s[i] == '\r' || s[i] == '\n') return true;
  if (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80) {
    std::size_t pos = i + 1;
    const auto next = static_cast<UChar32>(text::nextCodePoint(s, pos));
    const auto gcb = u_getIntPropertyValue(next, UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK) return false;
  }
  if (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 0x80) {
    std::size_t pos = text::previousCodePointStart(s, i);
    const auto before = static_cast<UChar32>(text::nextCodePoint(s, pos));
    if (u_getIntPropertyValue(before, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
  }
  return true;
}

}  // namespace

std::vector<std::vector<std::string>> parseCSV(std::string_view input, const CsvCellLimits& limits) {
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  // Byte by byte, without a list of the whole text's characters: every
  // character that matters here is ASCII, and `standsAlone` tells whether
  // it is one of its own.
  auto special = [&](std::size_t i, char c) { return input[i] == c && standsAlone(input, i); };

  char separator = ';';
  {
    std::size_t semicolons = 0, tabs = 0, commas = 0;
    for (std::size_t i = 0; i < input.size() && input[i] != '\n' && input[i] != '\r'; ++i) {
      semicolons += special(i, ';');
      tabs += special(i, '\t');
      commas += special(i, ',');
    }
    std::size_t best = semicolons;
    if (tabs > best) {
      separator = '\t';
      best = tabs;
    }
    if (commas > best) separator = ',';
  }

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t characters = 0;  // of `field`
  auto append = [&](char c) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > limits.of(row.size()))
      throw CsvCellTooLong(row.size());
    field += c;
  };
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
    characters = 0;
  };
  bool inQuotes = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (inQuotes) {
      if (special(i, '"')) {
        if (i + 1 < input.size() && special(i + 1, '"')) {
          append('"');
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        append(c);
      }
      continue;
    }
    if (field.empty() && special(i, '"')) {
      inQuotes = true;
    } else if (special(i, separator)) {
      endField();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
      endField();
      if (!(row.size() == 1 && row[0].empty())) rows.push_back(std::move(row));
      row.clear();
    } else {
      append(c);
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
