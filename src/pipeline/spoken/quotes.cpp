#include "pipeline/spoken/quotes_lists.h"

#include <optional>
#include <vector>

#include "text/regex.h"
#include "text/text.h"

namespace talvenor::TextTransforms {

namespace {

enum class MarkerKind { open, close, toggle, quote };

struct Marker {
  std::size_t start;
  std::size_t end;
  MarkerKind kind;
  bool german;
};

bool isQuoteTrim(char32_t cp) { return cp == U',' || cp == U';' || cp == U':' || text::isWhitespace(cp); }

// The text without leading and trailing white space, "," ";" and ":".
std::string_view trimQuoted(std::string_view s) { return text::trimmedWhere(s, isQuoteTrim); }

bool endsWithLineBreak(const std::string& s) {
  if (s.empty()) return false;
  std::size_t pos = text::previousCodePointStart(s, s.size());
  const char32_t cp = text::nextCodePoint(s, pos);
  return cp == U'\n' || cp == U'\r' || cp == U'\u000B' || cp == U'\u000C' || cp == U'\u0085' || cp == U'\u2028' ||
         cp == U'\u2029';
}

const text::Regex& markerPattern() {
  static const text::Regex kMarker(
      "(?<![\\p{L}\\p{N}])(?:(?<open>Anführungs(?:zeichen|striche)\\s+auf|Zitat\\s+(?:Anfang|Beginn)|open(?:ing)?"
      "\\s+quote|begin\\s+quote)|(?<close>Anführungs(?:zeichen|striche)\\s+zu|Zitat\\s+Ende|close\\s+quote|end\\s+"
      "quote|unquote)|(?<toggle>Anführungs(?:zeichen|striche))|(?<quote>quote))(?![\\p{L}\\p{N}])",
      text::RegexOption::caseInsensitive);
  return kMarker;
}

std::vector<Marker> findMarkers(std::string_view text) {
  const text::Regex& kMarker = markerPattern();
  // "das Wort in Anführungszeichen" names the marks; it does not open a quotation.
  static const text::Regex kInBefore("(?<![\\p{L}])in\\s+$", text::RegexOption::caseInsensitive);

  std::vector<Marker> markers;
  for (const text::Match& m : kMarker.allMatches(text)) {
    MarkerKind kind = MarkerKind::quote;
    if (m.matched(1)) {
      kind = MarkerKind::open;
    } else if (m.matched(2)) {
      kind = MarkerKind::close;
    } else if (m.matched(3)) {
      kind = MarkerKind::toggle;
    }
    if (kind == MarkerKind::toggle && kInBefore.search(text.substr(0, m.start()))) continue;
    // German markers start with "Anführungs…" or "Zitat…"; no English one does.
    const char first = m.str().front();
    const bool german = first == 'a' || first == 'A' || first == 'z' || first == 'Z';
    markers.push_back({m.start(), m.end(), kind, german});
  }
  return markers;
}

}  // namespace

std::vector<std::size_t> quoteMarkerStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (const text::Match& m : markerPattern().allMatches(text)) starts.push_back(m.start());
  return starts;
}

std::string spokenQuotes(std::string_view text) {
  const std::vector<Marker> markers = findMarkers(text);
  std::string out;
  std::size_t cursor = 0;
  bool wrote = false;
  std::size_t i = 0;
  while (i < markers.size()) {
    const Marker& opener = markers[i];
    if (opener.kind == MarkerKind::close) {
      ++i;
      continue;
    }
    std::optional<std::size_t> closerIndex;
    for (std::size_t j = i + 1; j < markers.size(); ++j) {
      if (markers[j].kind == MarkerKind::close ||
          (markers[j].kind == MarkerKind::toggle && opener.kind != MarkerKind::quote)) {
        closerIndex = j;
        break;
      }
    }
    if (!closerIndex) break;
    const Marker& closer = markers[*closerIndex];
    const std::string_view quoted = trimQuoted(text.substr(opener.end, closer.start - opener.end));
    if (quoted.empty()) {
      i = *closerIndex + 1;
      continue;
    }

    std::string_view before = text.substr(cursor, opener.start - cursor);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    out.append(before);
    if (!out.empty() && out.back() != '(' && !endsWithLineBreak(out)) out += ' ';
    out += opener.german ? "\u201E" : "\u201C";
    out.append(quoted);
    out += opener.german ? "\u201C" : "\u201D";

    std::size_t rest = closer.end;
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t')) ++rest;
    if (rest < text.size()) {
      std::size_t pos = rest;
      if (text::isLetterOrNumber(text::nextCodePoint(text, pos))) out += ' ';
    }
    cursor = rest;
    wrote = true;
    i = *closerIndex + 1;
  }
  if (!wrote) return std::string(text);
  out.append(text.substr(cursor));
  return out;
}

}  // namespace talvenor::TextTransforms
