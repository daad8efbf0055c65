#include "corrections/transfer_files.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/paths.h"
#include "core/base/localization.h"
#include "core/base/utf8.h"
#include "records/blanks.h"
#include "records/history_export.h"
#include "records/json_fields.h"
#include "text/text.h"

namespace talvenor::TransferFormats {
namespace {

constexpr JsonFormat kFileLayout{.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true};

// ---- JSON -----------------------------------------------------------------

// The parsed document, or none. `truncated` tells a document that ends
// before it is complete (a file cut short) from bytes that are no JSON.
std::optional<Json> parseJson(std::string_view bytes, bool* truncated) {
  *truncated = false;
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& e) {
    std::string_view body = text::trimmed(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
    *truncated = (body.starts_with('{') || body.starts_with('[')) && e.byte >= bytes.size();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<ExportedTerm> termFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto term = json.find("term");
  auto aliases = json.find("aliases");
  if (term == json.end() || !term->is_string() || aliases == json.end() || !aliases->is_array()) return std::nullopt;
  ExportedTerm out{term->get<std::string>(), {}};
  for (const auto& a : *aliases) {
    if (!a.is_string()) return std::nullopt;
    out.aliases.push_back(a.get<std::string>());
  }
  return out;
}

std::optional<ExportedSnippet> snippetItemFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto trigger = json.find("trigger");
  auto expansion = json.find("expansion");
  if (trigger == json.end() || !trigger->is_string() || expansion == json.end() || !expansion->is_string())
    return std::nullopt;
  return ExportedSnippet{trigger->get<std::string>(), expansion->get<std::string>()};
}

// All four keys required, other keys ignored.
template <class Item, class Decode>
std::optional<Envelope<Item>> envelopeFromJson(const Json& json, Decode decode) {
  FieldReader<Json> r(json, nullptr);
  if (!r.isObject()) return std::nullopt;
  auto format = r.string("format");
  auto version = r.integer("version");
  auto exportedAt = r.date("exportedAt", DateForm::iso8601);
  auto items = json.find("items");
  if (!r.ok() || items == json.end() || !items->is_array()) return std::nullopt;
  Envelope<Item> envelope{*format, *version, *exportedAt, {}};
  envelope.items.reserve(items->size());
  for (const auto& item : *items) {
    auto decoded = decode(item);
    if (!decoded) return std::nullopt;
    envelope.items.push_back(std::move(*decoded));
  }
  return envelope;
}

template <class Item>
std::string encode(const Envelope<Item>& envelope) {
  Json items = Json::array();
  for (const auto& item : envelope.items) {
    if constexpr (std::is_same_v<Item, ExportedTerm>)
      items.push_back(Json{{"term", item.term}, {"aliases", item.aliases}});
    else
      items.push_back(Json{{"trigger", item.trigger}, {"expansion", item.expansion}});
  }
  Json json{{"format", envelope.format},
            {"version", envelope.version},
            {"exportedAt", iso8601UTC(envelope.exportedAt)},
            {"items", std::move(items)}};
  return encodeJson(json, kFileLayout);
}

// ---- Text -------------------------------------------------------------------

std::optional<std::string> fromWindows1252(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1252", &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU passes the five bytes the code page leaves undefined (0x81, 0x8D,
  // 0x8F, 0x90, 0x9D) through as C1 controls; every other byte gives a
  // printable character or a C0 control. Text holding them is no
  // Windows-1252 text but some other data.
  for (int32_t i = 0; i < decoded.length(); ++i) {
    char16_t c = decoded.charAt(i);
    if (c >= 0x80 && c <= 0x9F) return std::nullopt;
  }
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

std::int64_t lineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::int64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The length of a well-formed UTF-8 sequence of two to four bytes at `i`, or 0.
std::size_t multiByteSequence(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  return isWellFormedUtf8(bytes.substr(i, length)) ? length : 0;
}

// A control character (other than tab and the line ends) that no text file
// holds: C0, DEL and the C1 range. The offset of the first, or none.
std::optional<std::size_t> firstControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return i;
  }
  return std::nullopt;
}

std::string decodeText(std::string_view bytes) {
  std::string text;
  if (isWellFormedUtf8(bytes)) {
    text = std::string(bytes);
  } else {
    // Text that is UTF-8 around a few broken bytes is UTF-8 that was
    // damaged, not Windows-1252: reading it as that would turn every "ü"
    // into "Ã¼". Say where it breaks instead.
    bool utf8Elsewhere = false;
    std::optional<std::size_t> firstBad;
    for (std::size_t i = 0; i < bytes.size();) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
        continue;
      }
      if (const std::size_t length = multiByteSequence(bytes, i)) {
        utf8Elsewhere = true;
        i += length;
        continue;
      }
      if (!firstBad) firstBad = i;
      ++i;
    }
    if (utf8Elsewhere && firstBad) throw ImportError(ImportError::Kind::badText, lineAt(bytes, *firstBad));
    auto decoded = fromWindows1252(bytes);
    if (!decoded) throw ImportError(ImportError::Kind::unreadable);
    text = std::move(*decoded);
  }
  if (auto control = firstControl(text)) throw ImportError(ImportError::Kind::badText, lineAt(text, *control));
  return text;
}

// A file that begins with a byte-order mark of UTF-16 (a spreadsheet's
// "Unicode text"), as UTF-8; any other bytes as they are.
std::optional<std::string> fromUtf16(std::string_view bytes) {
  const bool little = bytes.starts_with("\xFF\xFE");
  const bool big = bytes.starts_with("\xFE\xFF");
  if (!little && !big) return std::nullopt;
  bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) throw ImportError(ImportError::Kind::unreadable);
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
  }
  std::string out;
  icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
  // Unpaired surrogates are no text.
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (U_IS_SURROGATE(c)) throw ImportError(ImportError::Kind::unreadable);
    i += U16_LENGTH(c);
  }
  text.toUTF8String(out);
  return out;
}

// A term, an alias or a trigger read from JSON, where an escape can hold
// any character: one with a control character (other than a tab or a line
// break) makes the file unreadable.
std::string checkedText(std::string text) {
  if (firstControl(text)) throw ImportError(ImportError::Kind::unreadable);
  return text;
}

// Whether the bytes begin as a JSON object or array would: "{" then a key
// or "}", "[" then a value or "]". "[sic];sick" and "{sig};…" do not.
bool beginsAsJson(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < bytes.size() && blank(bytes[i])) ++i;
  if (i >= bytes.size() || (bytes[i] != '{' && bytes[i] != '[')) return false;
  const char open = bytes[i++];
  while (i < bytes.size() && blank(bytes[i])) ++i;
  if (i >= bytes.size()) return true;
  const char next = bytes[i];
  if (open == '{') return next == '"' || next == '}';
  if (std::string_view("\"{[]-0123456789").find(next) != std::string_view::npos) return true;
  const std::string_view rest = bytes.substr(i);
  return rest.starts_with("true") || rest.starts_with("false") || rest.starts_with("null");
}

// Lines and cells counted before the rows are made: a file of a million
// rows, or of millions of separators, is refused before it takes the
// memory of its parse.
void checkCsvBounds(std::string_view text) {
  std::size_t lines = 0, cells = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
    else if (c == ';' || c == ',' || c == '\t') ++cells;
  }
  if (lines > kMaximumEntries + 1 || cells + lines > kMaximumCsvCells)
    throw ImportError(ImportError::Kind::tooManyEntries);
}

// A JSON list longer than an import takes, before its items are decoded.
void checkJsonBounds(const Json& json) {
  const Json* list = &json;
  if (json.is_object()) {
    const auto items = json.find("items");
    if (items == json.end()) return;
    list = &*items;
  }
  if (list->is_array() && list->size() > kMaximumEntries) throw ImportError(ImportError::Kind::tooManyEntries);
}

template <class Item>
Item withNewId(Item item) {
  item.id = Uuid::random();
  return item;
}

void checkSize(std::string_view bytes) {
  if (bytes.size() > kMaximumFileBytes) throw ImportError(ImportError::Kind::tooLarge);
}

}  // namespace

std::string_view toString(FileFormat format) { return format == FileFormat::csv ? "csv" : "json"; }

std::optional<FileFormat> fileFormatFromString(std::string_view raw) {
  for (auto f : kAllFileFormats)
    if (toString(f) == raw) return f;
  return std::nullopt;
}

std::string title(FileFormat format) {
  return format == FileFormat::csv ? localized("CSV (Excel, Numbers)") : std::string("JSON");
}

std::string_view fileExtension(FileFormat format) { return toString(format); }

namespace {

const char* englishDescription(ImportError::Kind kind) {
  switch (kind) {
    case ImportError::Kind::badText:
      return "Line %lld of the file is not readable text. Save the file as UTF-8 text and import it again.";
    case ImportError::Kind::tooManyEntries:
      return "The file holds more than %lld entries. Import it in smaller parts.";
    case ImportError::Kind::termTooLong:
      return "The file holds a term longer than %lld characters. Shorten it and import the file again.";
    case ImportError::Kind::textTooLong:
      return "The file holds a text longer than %lld characters. Shorten it and import the file again.";
    case ImportError::Kind::unreadable:
      return "The file could not be read. Use a JSON or CSV file exported from Talvenor.";
    case ImportError::Kind::wrongKind:
      return "This file contains a different kind of data (dictionary instead of snippets or the other way round).";
    case ImportError::Kind::empty: return "The file contains no entries.";
    case ImportError::Kind::tooLarge: return "The file is too large to import.";
    case ImportError::Kind::notABackup:
      return "This file is not a Talvenor backup. Choose a file saved with \u201CExport \u2026\u201D.";
  }
  return "";
}

}  // namespace

namespace {

// The number a description names: the line, or the bound.
std::string numberIn(ImportError::Kind kind, std::optional<std::int64_t> line) {
  if (kind == ImportError::Kind::tooManyEntries) return std::to_string(kMaximumEntries);
  if (kind == ImportError::Kind::termTooLong) return std::to_string(kMaximumTermCharacters);
  if (kind == ImportError::Kind::textTooLong) return std::to_string(kMaximumTextCharacters);
  return std::to_string(line.value_or(0));
}

}  // namespace

ImportError::ImportError(Kind kind, std::optional<std::int64_t> line) : kind_(kind), line_(line) {
  english_ = englishDescription(kind_);
  if (const auto at = english_.find("%lld"); at != std::string::npos) english_.replace(at, 4, numberIn(kind_, line_));
}

std::string ImportError::localizedDescription() const {
  const std::string english = englishDescription(kind_);
  if (english.find("%lld") != std::string::npos) return localizedFormat(english, {numberIn(kind_, line_)});
  return localized(english);
}
const char* ImportError::what() const noexcept { return english_.c_str(); }

std::string importFailedTitle() { return localized("Import failed"); }

std::string encodeEnvelope(const Envelope<ExportedTerm>& envelope) { return encode(envelope); }
std::string encodeEnvelope(const Envelope<ExportedSnippet>& envelope) { return encode(envelope); }

std::string exportDictionary(const std::vector<DictionaryEntry>& entries, FileFormat format, TimePoint now) {
  if (format == FileFormat::json) {
    Envelope<ExportedTerm> envelope{kDictionaryFormat, 1, now, {}};
    for (const auto& e : entries) envelope.items.push_back({e.term, e.aliases});
    return encodeEnvelope(envelope);
  }
  std::vector<std::vector<std::string>> rows{{localized("Term"), localized("Misheard as")}};
  rows.reserve(entries.size() + 1);
  for (const auto& e : entries) {
    rows.push_back({guardedCell(e.term), guardedCell(joinAliases(e.aliases))});
  }
  return HistoryExport::csvJoin(rows, ';');
}

std::string exportSnippets(const std::vector<Snippet>& snippets, FileFormat format, TimePoint now) {
  if (format == FileFormat::json) {
    Envelope<ExportedSnippet> envelope{kSnippetsFormat, 1, now, {}};
    for (const auto& s : snippets) envelope.items.push_back({s.trigger, s.expansion});
    return encodeEnvelope(envelope);
  }
  std::vector<std::vector<std::string>> rows{{localized("Trigger"), localized("Text")}};
  rows.reserve(snippets.size() + 1);
  for (const auto& s : snippets) rows.push_back({guardedCell(s.trigger), guardedCell(s.expansion)});
  return HistoryExport::csvJoin(rows, ';');
}

std::vector<std::string> parseAliases(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string piece;
    if (i < text.size() && text[i] == '"') {
      // A quoted alias keeps its separators; "" inside stands for one quote.
      size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '"') {
          if (j + 1 < text.size() && text[j + 1] == '"') {
            piece += '"';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        piece += text[j++];
      }
      if (closed) {
        size_t end = j;
        while (end < text.size() && text[end] != ',' && text[end] != '|') ++end;
        piece += std::string(trimBlanks(text.substr(j, end - j)));
        if (!trimBlanks(piece).empty()) out.push_back(std::move(piece));
        i = end + 1;
        continue;
      }
      piece.clear();  // no closing quote: the quote is an ordinary character
    }
    size_t end = i;
    while (end < text.size() && text[end] != ',' && text[end] != '|') ++end;
    std::string_view plain = trimBlanks(text.substr(std::min(i, text.size()), end - std::min(i, text.size())));
    if (!plain.empty()) out.emplace_back(plain);
    i = end + 1;
  }
  return out;
}

std::string joinAliases(const std::vector<std::string>& aliases) {
  std::string out;
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (i) out += ", ";
    const std::string& alias = aliases[i];
    const bool quote = alias.find_first_of(",|") != std::string::npos || trimBlanks(alias).starts_with('"');
    if (!quote) {
      out += alias;
      continue;
    }
    out += '"';
    for (char c : alias) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

namespace {

// The rows with their cells bounded: a cell stops being read at its bound,
// so that a file of one 30 MB cell is not parsed whole before its length is
// looked at. `termColumns` are told as terms when too long (the dictionary's
// misheard forms are terms too), the rest as texts.
std::vector<std::vector<std::string>> boundedRows(std::string_view text, const std::set<std::string>& headerWords,
                                                  std::size_t termColumns) {
  std::vector<std::vector<std::string>> rows;
  try {
    rows = HistoryExport::parseCSV(text, {{kMaximumTermCharacters}, kMaximumTextCharacters});
  } catch (const HistoryExport::CsvCellTooLong& cell) {
    throw ImportError(cell.column < termColumns ? ImportError::Kind::termTooLong : ImportError::Kind::textTooLong);
  }
  if (!rows.empty() && !rows.front().empty()) {
    std::string first = text::nfc(text::lowercased(trimBlanks(rows.front().front())));
    if (headerWords.count(first)) rows.erase(rows.begin());
  }
  return rows;
}

}  // namespace

std::vector<std::vector<std::string>> csvRows(std::string_view text, const std::set<std::string>& headerWords) {
  return boundedRows(text, headerWords, 1);
}

const std::set<std::string>& dictionaryHeaderWords() {
  static const std::set<std::string> words{"term", "begriff", "word", "wort"};
  return words;
}

const std::set<std::string>& snippetHeaderWords() {
  static const std::set<std::string> words{"trigger", "auslöser", "ausloeser", "abbreviation", "kürzel"};
  return words;
}

// Characters, not bytes: a text in Greek is as long as one in English.
bool longerThan(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return false;
  std::size_t characters = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80 && ++characters > limit) return true;
  return false;
}

void checkTermLengths(const std::vector<DictionaryEntry>& entries) {
  for (const auto& entry : entries)
    if (exceedsTermLength(entry)) throw ImportError(ImportError::Kind::termTooLong);
}

void checkTermLengths(const std::vector<Snippet>& snippets) {
  for (const auto& snippet : snippets) {
    if (exceedsTermLength(snippet)) throw ImportError(ImportError::Kind::termTooLong);
    if (longerThan(snippet.expansion, kMaximumTextCharacters)) throw ImportError(ImportError::Kind::textTooLong);
  }
}

std::vector<DictionaryEntry> importDictionary(std::string_view original) {
  checkSize(original);
  const auto utf16 = fromUtf16(original);
  const std::string_view bytes = utf16 ? std::string_view(*utf16) : original;
  std::vector<DictionaryEntry> entries;
  bool truncated = false;
  auto json = parseJson(bytes, &truncated);
  // A JSON file with a fault is a broken export, not a CSV of one odd row.
  if (truncated || (!json && beginsAsJson(bytes))) throw ImportError(ImportError::Kind::unreadable);
  bool fromJson = false;
  if (json) checkJsonBounds(*json);
  auto checkedEntry = [](DictionaryEntry entry) {
    entry.term = checkedText(std::move(entry.term));
    for (auto& alias : entry.aliases) alias = checkedText(std::move(alias));
    return entry;
  };
  if (json) {
    if (auto envelope = envelopeFromJson<ExportedTerm>(*json, termFromJson)) {
      if (envelope->format != kDictionaryFormat) throw ImportError(ImportError::Kind::wrongKind);
      for (auto& item : envelope->items)
        entries.push_back(checkedEntry(DictionaryEntry{Uuid::random(), std::move(item.term), std::move(item.aliases)}));
      fromJson = true;
    } else if (auto stored = dictionaryFromJson(*json)) {
      for (auto& e : *stored) entries.push_back(checkedEntry(withNewId(std::move(e))));
      fromJson = true;
    } else if (json->is_object() || json->is_array()) {
      if (envelopeFromJson<ExportedSnippet>(*json, snippetItemFromJson))
        throw ImportError(ImportError::Kind::wrongKind);
      throw ImportError(ImportError::Kind::unreadable);
    }
  }
  if (!fromJson) {
    const std::string text = decodeText(bytes);
    checkCsvBounds(text);
    for (const auto& row : boundedRows(text, dictionaryHeaderWords(), 2)) {
      if (row.empty()) continue;
      std::string term(trimBlanks(unguardedCell(row[0])));
      if (term.empty()) continue;
      std::vector<std::string> aliases;
      if (row.size() > 1) aliases = parseAliases(unguardedCell(row[1]));
      entries.push_back(DictionaryEntry{Uuid::random(), std::move(term), std::move(aliases)});
    }
  }
  // The stored term keeps its blanks; only all-blank terms go.
  std::erase_if(entries, [](const DictionaryEntry& e) { return trimBlanks(e.term).empty(); });
  if (entries.empty()) throw ImportError(ImportError::Kind::empty);
  if (entries.size() > kMaximumEntries) throw ImportError(ImportError::Kind::tooManyEntries);
  checkTermLengths(entries);
  return entries;
}

std::vector<Snippet> importSnippets(std::string_view original) {
  checkSize(original);
  const auto utf16 = fromUtf16(original);
  const std::string_view bytes = utf16 ? std::string_view(*utf16) : original;
  std::vector<Snippet> snippets;
  bool truncated = false;
  auto json = parseJson(bytes, &truncated);
  if (truncated || (!json && beginsAsJson(bytes))) throw ImportError(ImportError::Kind::unreadable);
  bool fromJson = false;
  // An expansion keeps its tabs and line breaks; nothing else of the kind.
  if (json) checkJsonBounds(*json);
  auto checkedSnippet = [](Snippet snippet) {
    snippet.trigger = checkedText(std::move(snippet.trigger));
    if (firstControl(snippet.expansion)) throw ImportError(ImportError::Kind::unreadable);
    return snippet;
  };
  if (json) {
    if (auto envelope = envelopeFromJson<ExportedSnippet>(*json, snippetItemFromJson)) {
      if (envelope->format != kSnippetsFormat) throw ImportError(ImportError::Kind::wrongKind);
      for (auto& item : envelope->items)
        snippets.push_back(checkedSnippet(Snippet{Uuid::random(), std::move(item.trigger), std::move(item.expansion)}));
      fromJson = true;
    } else if (auto stored = snippetsFromJson(*json)) {
      for (auto& s : *stored) snippets.push_back(checkedSnippet(withNewId(std::move(s))));
      fromJson = true;
    } else if (json->is_object() || json->is_array()) {
      if (envelopeFromJson<ExportedTerm>(*json, termFromJson)) throw ImportError(ImportError::Kind::wrongKind);
      throw ImportError(ImportError::Kind::unreadable);
    }
  }
  if (!fromJson) {
    const std::string text = decodeText(bytes);
    checkCsvBounds(text);
    for (const auto& row : boundedRows(text, snippetHeaderWords(), 1)) {
      if (row.size() < 2) continue;
      std::string trigger(trimBlanks(unguardedCell(row[0])));
      std::string expansion = unguardedCell(row[1]);
      if (trigger.empty() || expansion.empty()) continue;
      snippets.push_back(Snippet{Uuid::random(), std::move(trigger), std::move(expansion)});
    }
  }
  if (snippets.empty()) throw ImportError(ImportError::Kind::empty);
  if (snippets.size() > kMaximumEntries) throw ImportError(ImportError::Kind::tooManyEntries);
  checkTermLengths(snippets);
  return snippets;
}

std::string suggestedDictionaryFileName() { return localized("Talvenor Dictionary"); }
std::string suggestedSnippetsFileName() { return localized("Talvenor Snippets"); }

std::string readImportFile(const std::filesystem::path& path, std::size_t limit) {
  std::error_code ec;
  // Only regular files: a device or pipe could be endless.
  if (!std::filesystem::is_regular_file(path, ec)) throw ImportError(ImportError::Kind::unreadable);
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw ImportError(ImportError::Kind::unreadable);
  if (size > limit) throw ImportError(ImportError::Kind::tooLarge);
  auto bytes = readWholeFile(path);
  if (!bytes) throw ImportError(ImportError::Kind::unreadable);
  if (bytes->size() > limit) throw ImportError(ImportError::Kind::tooLarge);
  return std::move(*bytes);
}

FileType fileType(FileFormat format) {
  if (format == FileFormat::csv) return FileType{localized("Comma-separated text"), {"csv", "tsv", "txt"}};
  return FileType{"JSON", {"json"}};
}

void saveToChosenFile(std::string contents, const std::string& proposedName, const FileType& type,
                      const FileDialogs& dialogs, std::string failureTitle, std::function<void(bool)> done) {
  dialogs.chooseSavePath(proposedName, type,
                         [contents = std::move(contents), alert = dialogs.showAlert, failureTitle = std::move(failureTitle),
                          done = std::move(done)](std::optional<std::filesystem::path> path) {
                           bool written = false;
                           if (path) {
                             std::string error;
                             written = writeFileOutside(*path, contents, dataFolder(), &error);
                             if (!written) alert(failureTitle, error);
                           }
                           if (done) done(written);
                         });
}

void saveExport(std::string contents, const std::string& proposedName, FileFormat format, const FileDialogs& dialogs,
                std::function<void(bool)> done) {
  saveToChosenFile(std::move(contents), proposedName, fileType(format), dialogs,
                   localized("The export could not be saved."), std::move(done));
}

namespace {

template <class Result, class Import>
void importFile(const FileDialogs& dialogs, Import import, std::function<void(std::optional<Result>)> done) {
  dialogs.chooseOpenPath({fileType(FileFormat::json), fileType(FileFormat::csv)},
                         [import, alert = dialogs.showAlert,
                          done = std::move(done)](std::optional<std::filesystem::path> path) {
                           std::optional<Result> imported;
                           if (path) {
                             try {
                               imported = import(readImportFile(*path));
                             } catch (const ImportError& e) {
                               alert(importFailedTitle(), e.localizedDescription());
                             }
                           }
                           if (done) done(std::move(imported));
                         });
}

}  // namespace

void importDictionaryFile(const FileDialogs& dialogs,
                          std::function<void(std::optional<std::vector<DictionaryEntry>>)> done) {
  importFile<std::vector<DictionaryEntry>>(
      dialogs, [](std::string_view bytes) { return importDictionary(bytes); }, std::move(done));
}

void importSnippetsFile(const FileDialogs& dialogs, std::function<void(std::optional<std::vector<Snippet>>)> done) {
  importFile<std::vector<Snippet>>(dialogs, [](std::string_view bytes) { return importSnippets(bytes); },
                                   std::move(done));
}

}  // namespace talvenor::TransferFormats
