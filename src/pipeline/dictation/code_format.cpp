#include "pipeline/dictation/code_format.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "pipeline/dictation/text_support.h"
#include "pipeline/spoken/quotes_lists.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor {

using namespace dictation_text;

namespace {

const std::set<std::string>& connectorWords() {
  static const std::set<std::string> words = {
      "und", "and", "dann", "then", "oder", "or", "mit", "with", "in", "im", "auf", "für",
      "for", "zu",  "to",   "als",  "as",   "ist", "is",  "aus",  "from", "der", "die", "das",
      "the", "ein", "eine", "a",    "an",   "von", "of",  "bei",  "at",  "nach", "after"};
  return words;
}

const std::set<std::string>& shellCommandWords() {
  static const std::set<std::string> words = {
      "git",   "gh",     "npm",     "npx",       "pnpm",      "yarn",  "bun",    "node",   "deno",  "python",
      "python3", "pip",  "pip3",    "uv",        "poetry",    "cargo", "rustup", "go",     "swift", "xcodebuild",
      "xcrun", "brew",   "make",    "cmake",     "docker",    "kubectl", "helm", "terraform", "ssh", "scp",
      "rsync", "curl",   "wget",    "ls",        "cd",        "pwd",   "mkdir",  "rm",     "mv",    "cp",
      "cat",   "less",   "tail",    "head",      "grep",      "rg",    "find",   "touch",  "chmod", "chown",
      "echo",  "export", "source",  "open",      "code",      "cursor", "vim",   "nano",   "sudo",  "kill",
      "pkill", "ps",     "top",     "htop",      "tar",       "zip",   "unzip",  "claude", "codex", "aider",
      "gemini"};
  return words;
}

std::string capitalized(const std::string& lowerWord) { return text::uppercasedFirst(lowerWord); }

}  // namespace

std::string joinInCasingStyle(const std::vector<std::string>& input, CasingStyle style) {
  std::vector<std::string> words;
  for (const auto& w : input) words.push_back(text::lowercased(w));
  std::string out;
  switch (style) {
    case CasingStyle::camel:
      for (std::size_t i = 0; i < words.size(); ++i) out += i == 0 ? words[i] : capitalized(words[i]);
      return out;
    case CasingStyle::pascal:
      for (const auto& w : words) out += capitalized(w);
      return out;
    case CasingStyle::snake:
      return join(words, "_");
    case CasingStyle::kebab:
      return join(words, "-");
    case CasingStyle::constant:
      return text::uppercased(join(words, "_"));
  }
  return out;
}

std::string applyCasingCommands(std::string_view input) {
  static const std::array<std::pair<const char*, CasingStyle>, 5> table = {{
      {R"((?:camel|kamel)[\s-]*case)", CasingStyle::camel},
      {R"(pascal[\s-]*case)", CasingStyle::pascal},
      {R"(snake[\s-]*case)", CasingStyle::snake},
      {R"((?:kebab|kebap)[\s-]*case)", CasingStyle::kebab},
      {R"((?:konstante|constant|screaming[\s-]*snake[\s-]*case))", CasingStyle::constant},
  }};
  static const std::string alternatives = [] {
    std::string out;
    for (const auto& [pattern, style] : table) {
      if (!out.empty()) out += "|";
      out += std::string("(") + pattern + ")";
    }
    return out;
  }();
  static const text::Regex command(R"((?<![\p{L}])(?:)" + alternatives +
                                       R"()[,:]?[ \t]+((?:[\p{L}\p{N}]+[ \t]+){0,4}[\p{L}\p{N}]+))",
                                   text::RegexOption::caseInsensitive);
  static const text::Regex commandPhrase(R"((?<![\p{L}])(?:)" + alternatives + ")", text::RegexOption::caseInsensitive);
  static const text::Regex word(R"([\p{L}\p{N}]+)");
  if (!command.valid() || !commandPhrase.valid() || !word.valid()) return std::string(input);

  // An identifier also ends where another casing command or a spoken
  // quotation word begins: "kebab case api base and snake case foo bar"
  // holds two commands, "camel case lade daten Anführungszeichen" one
  // identifier before a quotation mark.
  std::vector<std::size_t> stops = TextTransforms::quoteMarkerStarts(input);
  for (const auto& m : commandPhrase.allMatches(input)) stops.push_back(m.start());
  std::sort(stops.begin(), stops.end());
  auto stopsAt = [&stops](std::size_t pos) { return std::binary_search(stops.begin(), stops.end(), pos); };

  struct Replacement {
    std::size_t start, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  std::size_t from = 0;
  while (const auto found = command.firstMatch(input, from)) {
    const text::Match& m = *found;
    CasingStyle style = CasingStyle::camel;
    for (std::size_t g = 1; g <= table.size(); ++g) {
      if (m.matched(g)) {
        style = table[g - 1].second;
        break;
      }
    }
    const std::string_view group = m[6];
    std::vector<std::string> taken;
    std::size_t lastEnd = 0;
    for (const auto& w : word.allMatches(group)) {
      if (stopsAt(m.start(6) + w.start()) || connectorWords().count(text::lowercased(w.str()))) break;
      taken.emplace_back(w.str());
      lastEnd = w.end();
    }
    if (taken.empty()) {
      // A command among the words after this one is still found.
      from = m.start(6);
      continue;
    }
    const std::size_t spanEnd = m.start(6) + lastEnd;
    replacements.push_back({m.start(), spanEnd, joinInCasingStyle(taken, style)});
    from = spanEnd;
  }

  std::string out;
  std::size_t last = 0;
  for (const auto& r : replacements) {
    out.append(input.substr(last, r.start - last));
    out += r.text;
    last = r.end;
  }
  out.append(input.substr(last));
  return out;
}

bool looksLikeShellCommand(std::string_view input) {
  const auto pieces = splitSingleSpaces(text::trimmed(input));
  if (pieces.empty()) return false;
  return shellCommandWords().count(text::lowercased(trimPunctuation(pieces.front()))) > 0;
}

std::string formatTerminalCommand(std::string_view input) {
  static const text::Regex separators("[,;!?]");
  const std::string spaced = separators.replaceAllLiteral(input, " ");
  std::string_view core = spaced;
  while (true) {
    const std::string_view again = text::trimmedOf(text::trimmed(core), ".");
    if (again.size() == core.size()) break;
    core = again;
  }
  const auto pieces = splitSingleSpaces(core);
  if (pieces.empty()) return std::string(input);
  std::vector<std::string> spoken(pieces.begin(), pieces.end());
  spoken.front() = text::lowercased(spoken.front());
  std::vector<std::string> lowered;
  for (const auto& w : spoken) lowered.push_back(text::lowercased(w));

  struct Phrase {
    std::vector<std::string> words;
    std::string symbol;
  };
  static const std::vector<std::vector<std::string>> twoWordOptions = {
      {"minus", "minus"}, {"dash", "dash"}, {"bindestrich", "bindestrich"}};
  static const std::vector<std::string> oneWordOptions = {"minus", "dash", "bindestrich"};
  static const std::vector<Phrase> symbols = {
      {{"punkt", "punkt"}, ".."}, {{"dot", "dot"}, ".."}, {{"schrägstrich"}, "/"}, {{"slash"}, "/"},
      {{"tilde"}, "~"},          {{"unterstrich"}, "_"}, {{"underscore"}, "_"},   {{"pipe"}, "|"},
      {{"punkt"}, "."},          {{"dot"}, "."},         {{"doppelpunkt"}, ":"},  {{"colon"}, ":"},
      {{"gleich"}, "="},         {{"equals"}, "="}};

  auto matchesAt = [&](std::size_t cursor, const std::vector<std::string>& phrase) {
    if (cursor + phrase.size() > lowered.size()) return false;
    for (std::size_t k = 0; k < phrase.size(); ++k) {
      if (lowered[cursor + k] != phrase[k]) return false;
    }
    return true;
  };

  std::vector<std::string> tokens;
  bool joinNext = false;
  std::size_t cursor = 0;
  while (cursor < spoken.size()) {
    bool done = false;
    for (const auto& option : twoWordOptions) {
      if (matchesAt(cursor, option) && cursor + 2 < spoken.size()) {
        tokens.push_back("--" + lowered[cursor + 2]);
        cursor += 3;
        joinNext = false;
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& option : oneWordOptions) {
      if (lowered[cursor] == option && cursor + 1 < spoken.size()) {
        tokens.push_back("-" + lowered[cursor + 1]);
        cursor += 2;
        joinNext = false;
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& row : symbols) {
      if (!matchesAt(cursor, row.words)) continue;
      const std::string& sym = row.symbol;
      const bool joinRule = sym == "~" || sym == ".." || sym == "|" || (sym == "/" && tokens.size() < 2);
      if (joinRule) {
        if (joinNext && !tokens.empty()) {
          tokens.back() += sym;
        } else {
          tokens.push_back(sym);
        }
      } else if (!tokens.empty()) {
        tokens.back() += sym;
      } else {
        tokens.push_back(sym);
      }
      cursor += row.words.size();
      joinNext = sym != "|";
      done = true;
      break;
    }
    if (done) continue;
    if (joinNext && !tokens.empty()) {
      tokens.back() += spoken[cursor];
    } else {
      tokens.push_back(spoken[cursor]);
    }
    ++cursor;
    joinNext = false;
  }

  if (tokens.size() > 3 && tokens[0] == "git" && tokens[1] == "commit") {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i] != "-m") continue;
      if (i + 1 < tokens.size() && tokens[i + 1].rfind('"', 0) != 0) {
        std::vector<std::string> message(tokens.begin() + static_cast<long>(i) + 1, tokens.end());
        tokens.resize(i + 1);
        tokens.push_back("\"" + join(message, " ") + "\"");
      }
      break;
    }
  }
  return join(tokens, " ");
}

std::vector<std::string> codeIdentifiers(std::string_view input) {
  static const text::Regex backquoted("`[^`]+`");
  static const text::Regex dotted(R"([A-Za-z0-9_]+(\.[A-Za-z0-9_]+)+)");
  std::set<std::string> found;
  for (const auto& m : backquoted.allMatches(input)) {
    const std::string_view span = m.str();
    found.emplace(span.substr(1, span.size() - 2));
  }
  const std::string rest = backquoted.replaceAllLiteral(input, " ");
  for (const auto piece : text::words(rest)) {
    std::string_view w = text::trimmedOf(piece, ",;:!?()\"'\u201E\u201C\u201D");
    if (!w.empty() && w.back() == '.' && w.substr(0, w.size() - 1).find('.') == std::string_view::npos) {
      w.remove_suffix(1);
    }
    if (text::graphemeCount(w) < 3) continue;
    bool identifier = w.front() == '-' || dotted.fullMatch(w) || w.find('_') != std::string_view::npos ||
                      w.find('/') != std::string_view::npos;
    if (!identifier) {
      bool innerCapital = false;
      bool lower = false;
      std::size_t pos = 0;
      bool first = true;
      while (pos < w.size()) {
        const char32_t cp = text::nextCodePoint(w, pos);
        if (!first && text::isUppercaseLetter(cp)) innerCapital = true;
        if (text::isLowercaseLetter(cp)) lower = true;
        first = false;
      }
      identifier = innerCapital && lower;
    }
    if (identifier) found.emplace(w);
  }
  return {found.begin(), found.end()};
}

}  // namespace talvenor
