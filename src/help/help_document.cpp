#include "help/help_document.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "text/text.h"

namespace talvenor {
namespace {

bool isGuideSpace(char32_t cp) {
  // Tab and the space separators (general category Zs).
  return cp == U'\t' || cp == U' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isFenceLine(std::string_view line) { return startsWith(trimmedGuideLine(line), "```"); }

std::string_view fenceInfo(std::string_view line) { return trimmedGuideLine(trimmedGuideLine(line).substr(3)); }

bool isAsciiPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The code point before the byte offset, or 0 at the start.
char32_t codePointBefore(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = text::previousCodePointStart(text, pos);
  return text::nextCodePoint(text, start);
}

char32_t codePointAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return text::nextCodePoint(text, pos);
}

void appendRun(StyledText& out, std::string_view text, unsigned attributes, const std::string& link) {
  if (text.empty()) return;
  if (!out.empty() && out.back().attributes == attributes && out.back().link == link) {
    out.back().text += text;
    return;
  }
  out.push_back(StyledRun{std::string(text), attributes, link});
}

std::size_t runLength(std::string_view text, std::size_t pos, char c) {
  std::size_t n = 0;
  while (pos + n < text.size() && text[pos + n] == c) ++n;
  return n;
}

// The end of the code span that opens at `pos` with `n` backticks: the offset
// of its closing run, or none.
std::optional<std::size_t> codeSpanClose(std::string_view text, std::size_t pos, std::size_t n) {
  std::size_t j = pos + n;
  while (j < text.size()) {
    if (text[j] != '`') {
      ++j;
      continue;
    }
    const std::size_t m = runLength(text, j, '`');
    if (m == n) return j;
    j += m;
  }
  return std::nullopt;
}

class InlineReader {
 public:
  explicit InlineReader(StyledText& out) : out_(out) {}

 private:
  // Where a search for the end of a marker found none. A marker of the same
  // kind further on in the same text finds none either, so each text is
  // searched once per kind of marker rather than once per marker: a long
  // paragraph full of unclosed markers stays linear.
  using Search = std::tuple<const char*, std::size_t, char, std::size_t>;
  std::map<Search, std::size_t> unclosedFrom_;
  bool knownUnclosed(std::string_view text, char kind, std::size_t n, std::size_t pos) const {
    const auto it = unclosedFrom_.find({text.data(), text.size(), kind, n});
    return it != unclosedFrom_.end() && pos >= it->second;
  }
  void noteUnclosed(std::string_view text, char kind, std::size_t n, std::size_t pos) {
    auto [it, added] = unclosedFrom_.try_emplace({text.data(), text.size(), kind, n}, pos);
    if (!added) it->second = std::min(it->second, pos);
  }
  std::optional<std::size_t> spanClose(std::string_view text, std::size_t pos, std::size_t n) {
    if (knownUnclosed(text, '`', n, pos)) return std::nullopt;
    auto close = codeSpanClose(text, pos, n);
    if (!close) noteUnclosed(text, '`', n, pos);
    return close;
  }
  // At an escape or a code span, moves `j` onto its last character (the
  // caller's loop steps past it); the link search skips both.
  bool skipEscapeOrCodeSpan(std::string_view text, std::size_t& j) {
    if (text[j] == '\\') {
      ++j;
      return true;
    }
    if (text[j] != '`') return false;
    const std::size_t n = runLength(text, j, '`');
    if (auto close = spanClose(text, j, n)) j = *close + n - 1;
    else j += n - 1;
    return true;
  }
  // The matching "]" of each "[" in the text, found in one pass with the
  // rules of the link search (escapes and code spans skipped); npos for one
  // without.
  const std::map<std::size_t, std::size_t>& bracketMatches(std::string_view text) {
    auto key = std::make_pair(text.data(), text.size());
    auto it = brackets_.find(key);
    if (it != brackets_.end()) return it->second;
    std::map<std::size_t, std::size_t> matches;
    std::vector<std::size_t> open;
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (skipEscapeOrCodeSpan(text, j)) continue;
      if (text[j] == '[') {
        open.push_back(j);
        matches[j] = std::string_view::npos;
      } else if (text[j] == ']' && !open.empty()) {
        matches[open.back()] = j;
        open.pop_back();
      }
    }
    return brackets_.emplace(key, std::move(matches)).first->second;
  }
  std::map<std::pair<const char*, std::size_t>, std::map<std::size_t, std::size_t>> brackets_;

 public:

  void read(std::string_view text, unsigned attributes, const std::string& link) {
    std::string literal;
    auto flush = [&] {
      appendRun(out_, literal, attributes, link);
      literal.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
        literal += text[i + 1];
        i += 2;
        continue;
      }
      if (c == '`') {
        const std::size_t n = runLength(text, i, '`');
        if (auto close = spanClose(text, i, n)) {
          std::string_view code = text.substr(i + n, *close - i - n);
          if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
              code.find_first_not_of(' ') != std::string_view::npos)
            code = code.substr(1, code.size() - 2);
          flush();
          appendRun(out_, code, attributes | StyledRun::code, link);
          i = *close + n;
        } else {
          literal.append(n, '`');
          i += n;
        }
        continue;
      }
      if (c == '[' && link.empty()) {
        if (auto end = readLink(text, i, attributes, literal, false)) {
          i = *end;
          continue;
        }
      }
      // An inline picture shows its alternative text; its address is never a link.
      if (c == '!' && i + 1 < text.size() && text[i + 1] == '[' && link.empty()) {
        if (auto end = readLink(text, i + 1, attributes, literal, true)) {
          i = *end;
          continue;
        }
      }
      if (c == '<' && link.empty() && !knownUnclosed(text, '>', 0, i)) {
        const std::size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos) noteUnclosed(text, '>', 0, i);
        if (close != std::string_view::npos) {
          const std::string_view target = text.substr(i + 1, close - i - 1);
          if (isAutolink(target)) {
            flush();
            appendRun(out_, target, attributes, std::string(target));
            i = close + 1;
            continue;
          }
        }
      }
      if (c == '*' || c == '_' || c == '~') {
        if (auto end = readDelimited(text, i, attributes, link, literal)) {
          i = *end;
          continue;
        }
        const std::size_t n = runLength(text, i, c);
        literal.append(n, c);
        i += n;
        continue;
      }
      literal += c;
      ++i;
    }
    flush();
  }

 private:
  static bool isAutolink(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (std::size_t k = 0; k < colon; ++k)
      if (!isAsciiAlnum(target[k]) && target[k] != '+' && target[k] != '-' && target[k] != '.') return false;
    return target.find_first_of(" \t<") == std::string_view::npos;
  }

  // "[text](target)" at `pos`: emits the link (or, for a picture, its text
  // alone) and answers the offset after it.
  std::optional<std::size_t> readLink(std::string_view text, std::size_t pos, unsigned attributes,
                                      std::string& literal, bool picture) {
    std::size_t j = pos;
    const auto& matches = bracketMatches(text);
    if (const auto known = matches.find(pos); known != matches.end()) {
      j = known->second == std::string_view::npos ? text.size() : known->second;
    } else {
      // A "[" the pass over the whole text saw inside an escape or a code span.
      int depth = 0;
      for (; j < text.size(); ++j) {
        if (skipEscapeOrCodeSpan(text, j)) continue;
        if (text[j] == '[') ++depth;
        if (text[j] == ']' && --depth == 0) break;
      }
    }
    if (j >= text.size() || j + 1 >= text.size() || text[j + 1] != '(') return std::nullopt;
    if (knownUnclosed(text, ')', 0, j + 2)) return std::nullopt;
    const std::size_t close = text.find(')', j + 2);
    if (close == std::string_view::npos) {
      noteUnclosed(text, ')', 0, j + 2);
      return std::nullopt;
    }
    std::string_view target = text::trimmed(text.substr(j + 2, close - j - 2));
    if (target.size() >= 2 && target.front() == '<' && target.back() == '>') target = target.substr(1, target.size() - 2);
    if (target.empty() || target.find_first_of(" \t\n") != std::string_view::npos) return std::nullopt;
    appendRun(out_, literal, attributes, {});
    literal.clear();
    read(text.substr(pos + 1, j - pos - 1), attributes, picture ? std::string() : std::string(target));
    return close + 1;
  }

  // Emphasis ("*", "_"), strong emphasis (two), both (three) and
  // strikethrough ("~~") at `pos`: emits the styled inner text and answers
  // the offset after the closing run, or none when the run opens nothing.
  std::optional<std::size_t> readDelimited(std::string_view text, std::size_t pos, unsigned attributes,
                                           const std::string& link, std::string& literal) {
    const char c = text[pos];
    const std::size_t n = runLength(text, pos, c);
    if (c == '~' ? n != 2 : n > 3) return std::nullopt;
    const char32_t after = codePointAt(text, pos + n);
    if (after == 0 || text::isWhitespace(after)) return std::nullopt;
    if (c == '_' && text::isLetterOrNumber(codePointBefore(text, pos))) return std::nullopt;
    if (knownUnclosed(text, c, n, pos)) return std::nullopt;
    std::size_t j = pos + n;
    while (j < text.size()) {
      const char d = text[j];
      if (d == '\\') {
        j += 2;
        continue;
      }
      if (d == '`') {
        const std::size_t m = runLength(text, j, '`');
        if (auto close = spanClose(text, j, m)) j = *close + m;
        else j += m;
        continue;
      }
      if (d != c) {
        ++j;
        continue;
      }
      const std::size_t m = runLength(text, j, c);
      const bool closes = m == n && j > pos + n && !text::isWhitespace(codePointBefore(text, j)) &&
                          !(c == '_' && text::isLetterOrNumber(codePointAt(text, j + m)));
      if (closes) {
        unsigned style = 0;
        if (c == '~') style = StyledRun::strikethrough;
        else if (n == 1) style = StyledRun::emphasis;
        else if (n == 2) style = StyledRun::strong;
        else style = StyledRun::emphasis | StyledRun::strong;
        appendRun(out_, literal, attributes, link);
        literal.clear();
        read(text.substr(pos + n, j - pos - n), attributes | style, link);
        return j + m;
      }
      j += m;
    }
    noteUnclosed(text, c, n, pos);
    return std::nullopt;
  }

  StyledText& out_;
};

// The block being built while the lines are walked.
struct OpenBlock {
  enum class Kind { none, paragraph, bullets, numbered, tip, table };
  Kind kind = Kind::none;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += separator;
    out += parts[k];
  }
  return out;
}

bool isSeparatorRow(const std::vector<std::string>& row) {
  for (const auto& cell : row)
    for (char ch : cell)
      if (ch != '-' && ch != ':' && ch != ' ') return false;
  return true;
}

void closeBlock(OpenBlock& open, std::vector<HelpBlock>& blocks) {
  using Kind = OpenBlock::Kind;
  switch (open.kind) {
    case Kind::none: break;
    case Kind::paragraph:
      blocks.emplace_back(help_blocks::Paragraph{HelpDocument::inlineMarkdown(joined(open.lines, " "))});
      break;
    case Kind::bullets:
    case Kind::numbered: {
      std::vector<StyledText> items;
      for (const auto& item : open.lines) items.push_back(HelpDocument::inlineMarkdown(item));
      if (open.kind == Kind::bullets) blocks.emplace_back(help_blocks::Bullets{std::move(items)});
      else blocks.emplace_back(help_blocks::Numbered{std::move(items)});
      break;
    }
    case Kind::tip: blocks.emplace_back(help_blocks::Tip{HelpDocument::inlineMarkdown(joined(open.lines, " "))}); break;
    case Kind::table: {
      help_blocks::Table table;
      table.header = open.rows.front();
      std::size_t first = 1;
      if (open.rows.size() >= 2 && isSeparatorRow(open.rows[1])) first = 2;
      table.rows.assign(open.rows.begin() + static_cast<std::ptrdiff_t>(std::min(first, open.rows.size())),
                        open.rows.end());
      blocks.emplace_back(std::move(table));
      break;
    }
  }
  open = OpenBlock{};
}

// Switches the open block to `kind`, closing any other kind first.
void openAs(OpenBlock& open, OpenBlock::Kind kind, std::vector<HelpBlock>& blocks) {
  if (open.kind != kind) {
    closeBlock(open, blocks);
    open.kind = kind;
  }
}

std::optional<help_blocks::Image> imageLine(std::string_view t) {
  static constexpr std::string_view kMid = "](images/";
  if (!startsWith(t, "![") || t.empty() || t.back() != ')') return std::nullopt;
  const std::size_t mid = t.rfind(kMid);
  if (mid == std::string_view::npos || mid < 2) return std::nullopt;
  const std::string_view alt = t.substr(2, mid - 2);
  const std::string_view file = t.substr(mid + kMid.size(), t.size() - 1 - mid - kMid.size());
  if (file.empty() || file.find_first_of(")/") != std::string_view::npos) return std::nullopt;
  if (!isUsableImageName(file)) return std::nullopt;
  // The alternative text is one line.
  for (std::size_t k = 0; k < alt.size();) {
    const char32_t cp = text::nextCodePoint(alt, k);
    if (cp == U'\r' || cp == U'\n' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) return std::nullopt;
  }
  return help_blocks::Image{std::string(file), std::string(alt)};
}

// Number of leading "#" when they make a heading (1 to 3, followed by a space).
int headingLevel(std::string_view t) {
  const std::size_t n = runLength(t, 0, '#');
  if (n < 1 || n > 3 || n >= t.size() || t[n] != ' ') return 0;
  return static_cast<int>(n);
}

// The item text of a numbered line ("12. text"), or none.
std::optional<std::string_view> numberedItem(std::string_view t) {
  const std::size_t dot = t.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= t.size() || t[dot + 1] != ' ') return std::nullopt;
  const std::string_view number = t.substr(0, dot);
  for (std::size_t k = 0; k < number.size();)
    if (!text::isNumber(text::nextCodePoint(number, k))) return std::nullopt;
  return t.substr(dot + 2);
}

std::vector<std::string> tableCells(std::string_view t) {
  const std::size_t first = t.find_first_not_of('|');
  if (first == std::string_view::npos) return {""};
  const std::size_t last = t.find_last_not_of('|');
  const std::string_view inner = t.substr(first, last - first + 1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = inner.find('|', start);
    cells.emplace_back(trimmedGuideLine(inner.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

help_blocks::Example parseExample(const std::vector<std::string_view>& body) {
  enum class Mode { none, said, written } mode = Mode::none;
  std::vector<std::string> said, written;
  for (std::string_view line : body) {
    if (startsWith(line, "said:")) {
      said.emplace_back(trimmedGuideLine(line.substr(5)));
      mode = Mode::said;
    } else if (startsWith(line, "written:")) {
      written.emplace_back(trimmedGuideLine(line.substr(8)));
      mode = Mode::written;
    } else if (mode == Mode::said) {
      said.emplace_back(line);
    } else if (mode == Mode::written) {
      written.emplace_back(line);
    }
  }
  return help_blocks::Example{joined(said, "\n"), joined(written, "\n")};
}

}  // namespace

std::string_view trimmedGuideLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t next = start;
    if (!isGuideSpace(text::nextCodePoint(line, next))) break;
    start = next;
  }
  std::size_t end = line.size();
  while (end > start) {
    const std::size_t prev = text::previousCodePointStart(line, end);
    std::size_t probe = prev;
    if (!isGuideSpace(text::nextCodePoint(line, probe))) break;
    end = prev;
  }
  return line.substr(start, end - start);
}

bool isUsableImageName(std::string_view file) {
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos &&
         file.find('\\') == std::string_view::npos && file.find('\0') == std::string_view::npos;
}

std::string plainText(const StyledText& text) {
  std::string out;
  for (const auto& run : text) out += run.text;
  return out;
}

StyledText unstyled(std::string text) {
  if (text.empty()) return {};
  return {StyledRun{std::move(text), 0, {}}};
}

std::string HelpDocument::fillPlaceholders(std::string_view text, const PlaceholderValues& values) {
  if (values.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t pos = 0;
  auto skipSpace = [&](std::size_t p) {
    while (p < text.size()) {
      std::size_t next = p;
      if (!text::isWhitespace(text::nextCodePoint(text, next))) break;
      p = next;
    }
    return p;
  };
  // Left to right, without overlap; a value is inserted as it is and never read again.
  while ((pos = text.find("{{", pos)) != std::string_view::npos) {
    std::size_t p = skipSpace(pos + 2);
    const std::size_t keyStart = p;
    while (p < text.size()) {
      std::size_t next = p;
      const char32_t cp = text::nextCodePoint(text, next);
      if (!text::isLetterOrNumber(cp) && cp != U'_' && cp != U'-') break;
      p = next;
    }
    const std::size_t keyEnd = p;
    p = skipSpace(p);
    if (keyEnd == keyStart || text.substr(p, 2) != "}}") {
      ++pos;
      continue;
    }
    const auto found = values.find(text.substr(keyStart, keyEnd - keyStart));
    if (found != values.end()) {
      out.append(text.substr(copied, pos - copied));
      out += found->second;
      copied = p + 2;
    }
    pos = p + 2;
  }
  out.append(text.substr(copied));
  return out;
}

StyledText HelpDocument::inlineMarkdown(std::string_view text) {
  StyledText out;
  InlineReader(out).read(text, 0, {});
  return out;
}

std::vector<std::string> HelpDocument::filterPlatformSections(std::vector<std::string> lines,
                                                             std::string_view platform) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::optional<std::string> section;
  for (auto& line : lines) {
    if (!section) {
      if (isFenceLine(line)) {
        const std::string_view info = fenceInfo(line);
        if (std::find(std::begin(kPlatforms), std::end(kPlatforms), info) != std::end(kPlatforms)) {
          section = std::string(info);
          out.emplace_back();
          continue;
        }
      }
      out.push_back(std::move(line));
    } else if (trimmedGuideLine(line) == "```") {
      section.reset();
      out.emplace_back();
    } else if (*section == platform) {
      out.push_back(std::move(line));
    }
  }
  return out;
}

HelpDocument HelpDocument::parse(std::string_view source, std::string_view platform, const PlaceholderValues& values) {
  const std::string filled = fillPlaceholders(source, values);
  std::vector<std::string> split;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = filled.find('\n', start);
    split.emplace_back(filled.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  const std::vector<std::string> lines = filterPlatformSections(std::move(split), platform);

  HelpDocument doc;
  OpenBlock open;
  using Kind = OpenBlock::Kind;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trimmedGuideLine(lines[i]);
    if (startsWith(t, "```")) {
      closeBlock(open, doc.blocks);
      const std::string_view info = trimmedGuideLine(t.substr(3));
      std::vector<std::string_view> body;
      std::size_t j = i + 1;
      while (j < lines.size() && !isFenceLine(lines[j])) body.emplace_back(lines[j++]);
      i = j;  // the closing fence, or past the end
      if (info == "example") {
        doc.blocks.emplace_back(parseExample(body));
      } else if (info == "try") {
        doc.blocks.emplace_back(help_blocks::TryIt{});
      } else {
        std::string literal;
        for (std::size_t k = 0; k < body.size(); ++k) {
          if (k) literal += '\n';
          literal += body[k];
        }
        doc.blocks.emplace_back(help_blocks::Paragraph{unstyled(std::move(literal))});
      }
      continue;
    }
    if (auto image = imageLine(t)) {
      closeBlock(open, doc.blocks);
      doc.blocks.emplace_back(std::move(*image));
      continue;
    }
    if (t.empty()) {
      closeBlock(open, doc.blocks);
      continue;
    }
    if (const int level = headingLevel(t)) {
      closeBlock(open, doc.blocks);
      std::string text(t.substr(static_cast<std::size_t>(level) + 1));
      if (level == 1 && doc.title.empty()) doc.title = std::move(text);
      else doc.blocks.emplace_back(help_blocks::Heading{level, std::move(text)});
      continue;
    }
    if (startsWith(t, "> ")) {
      openAs(open, Kind::tip, doc.blocks);
      open.lines.emplace_back(t.substr(2));
      continue;
    }
    if (startsWith(t, "|")) {
      openAs(open, Kind::table, doc.blocks);
      open.rows.push_back(tableCells(t));
      continue;
    }
    if (startsWith(t, "- ")) {
      openAs(open, Kind::bullets, doc.blocks);
      open.lines.emplace_back(t.substr(2));
      continue;
    }
    if (auto item = numberedItem(t)) {
      openAs(open, Kind::numbered, doc.blocks);
      open.lines.emplace_back(*item);
      continue;
    }
    openAs(open, Kind::paragraph, doc.blocks);
    open.lines.emplace_back(t);
  }
  closeBlock(open, doc.blocks);
  return doc;
}

}  // namespace talvenor
