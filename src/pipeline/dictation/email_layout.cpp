#include "pipeline/dictation/email_layout.h"

#include <algorithm>
#include <set>

#include "core/base/log.h"
#include "pipeline/dictation/text_support.h"
#include "pipeline/text_transforms.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::EmailLayout {

using namespace dictation_text;

namespace {

struct Closing {
  std::string phrase;
  bool english;
};

struct Tables {
  std::vector<std::string> greetingsGerman;
  std::vector<std::string> greetingsEnglish;
  std::vector<std::string> greetings;  // matching order: longest first, stable
  std::vector<Closing> closings;       // matching order: longest first, stable
  std::set<std::string> nameStopWords;
  std::set<std::string> titleAbbreviations;
  std::vector<std::string> greetingRequests;
  std::vector<std::string> closingRequests;
  std::vector<std::string> closingStems;
  std::vector<std::string> thanksOpeners;
  std::vector<std::string> closingSentences;
};

std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    text::nextCodePoint(s, pos);
    ++n;
  }
  return n;
}

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    t.greetingsGerman = TextTransforms::germanGreetingPhrases();
    t.greetingsEnglish = TextTransforms::englishGreetingPhrases();
    t.greetings = t.greetingsGerman;
    t.greetings.insert(t.greetings.end(), t.greetingsEnglish.begin(), t.greetingsEnglish.end());
    std::stable_sort(t.greetings.begin(), t.greetings.end(),
                     [](const std::string& a, const std::string& b) { return characterCount(a) > characterCount(b); });
    for (const char* p : {"mit freundlichen grüßen", "mit besten grüßen", "mit herzlichen grüßen", "mit lieben grüßen",
                          "freundliche grüße", "viele liebe grüße", "viele grüße", "beste grüße", "liebe grüße",
                          "herzliche grüße", "schöne grüße", "sonnige grüße", "gruß", "grüße", "danke", "bis bald",
                          "lg", "vg"}) {
      t.closings.push_back({p, false});
    }
    for (const char* p : {"best regards", "kind regards", "warm regards", "warmest regards", "regards", "best wishes",
                          "yours sincerely", "sincerely", "many thanks", "best", "cheers", "thanks", "thank you"}) {
      t.closings.push_back({p, true});
    }
    std::stable_sort(t.closings.begin(), t.closings.end(), [](const Closing& a, const Closing& b) {
      return characterCount(a.phrase) > characterCount(b.phrase);
    });
    t.nameStopWords = {"vielen", "danke", "herzlichen", "besten", "ich", "wir", "gerne", "gern", "anbei",
                       "hiermit", "leider", "wie", "bezüglich", "zu", "nach", "im", "in", "mit", "schön", "kurz",
                       "entschuldige", "entschuldigen", "es", "das", "die", "der", "da", "heute", "gestern",
                       "morgen", "hast", "habt", "kannst", "könnten", "können", "würdest", "würden", "wollte",
                       "wollten", "hier", "erst", "bitte"};
    t.titleAbbreviations = {"dr", "prof", "dipl", "ing", "hr", "fr", "mr", "mrs", "ms", "st"};
    t.greetingRequests = {"anrede", "begrüssung", "greeting", "salutation"};
    t.closingRequests = {"schlussformel", "grussformel", "verabschiedung", "signatur",
                         "unterschrift", "closing", "signoff", "signature"};
    t.closingStems = {"grüss", "gruss", "regards", "sincerely", "wishes", "cheers"};
    t.thanksOpeners = {"vielen dank", "danke", "herzlichen dank", "besten dank", "thank you", "thanks", "many thanks"};
    t.closingSentences = {"ich freue mich",   "wir freuen uns",        "für rückfragen",   "bei fragen",
                          "bei rückfragen",   "melde dich",            "melden sie sich",  "gib mir bescheid",
                          "geben sie mir bescheid", "i look forward", "looking forward", "let me know",
                          "please let me know", "feel free",            "if you have any questions"};
    return t;
  }();
  return t;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isTitle(std::string_view word) { return tables().titleAbbreviations.count(text::lowercased(word)) > 0; }

struct Greeting {
  std::string phrase;
  std::size_t phraseEnd = 0;
  std::size_t end = 0;
  bool nameAfterComma = false;
};

struct FoundClosing {
  Closing closing;
  std::size_t start = 0;
  std::size_t phraseEnd = 0;
  std::string name;
};

// Where a greeting line ends: the first ",", "!" or line feed, or a "." that
// does not close a title abbreviation.
std::optional<std::size_t> greetingLineEnd(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',' || c == '!' || c == '\n') return i;
    if (c == '.') {
      const auto ws = splitSingleSpaces(s.substr(from, i - from));
      if (!ws.empty() && isTitle(ws.back())) continue;
      return i;
    }
  }
  return std::nullopt;
}

bool isNameWord(std::string_view word, bool checkStopWords) {
  if (word.empty()) return false;
  if (!text::isUppercaseLetter(codePointAt(word, 0))) return false;
  if (checkStopWords && tables().nameStopWords.count(text::lowercased(word))) return false;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const char32_t cp = text::nextCodePoint(word, pos);
    if (!(text::isLetter(cp) || cp == U'-' || cp == U'\'' || cp == U'\u2019' || cp == U'.')) return false;
  }
  return true;
}

// The "." or "!" that ends a name written after the comma of a greeting.
std::optional<std::size_t> nameAfterComma(std::string_view s, std::size_t from) {
  std::size_t start = from;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  for (std::size_t i = start; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == ',') return std::nullopt;
    if (c != '.' && c != '!') continue;
    const auto candidate = splitSingleSpaces(s.substr(start, i - start));
    if (c == '.' && !candidate.empty() && isTitle(candidate.back())) continue;
    const bool boundary = i + 1 >= s.size() || text::isWhitespace(codePointAt(s, i + 1));
    if (!boundary || candidate.empty() || candidate.size() > 4) return std::nullopt;
    for (const auto w : candidate) {
      if (!isNameWord(w, true)) return std::nullopt;
    }
    return i;
  }
  return std::nullopt;
}

std::optional<Greeting> findGreeting(std::string_view s) {
  const LoweredText lowered(s);
  const std::string& low = lowered.lowered();
  for (const auto& phrase : tables().greetings) {
    if (!startsWith(low, phrase)) continue;
    if (letterAt(low, phrase.size())) continue;
    Greeting g;
    g.phrase = phrase;
    g.phraseEnd = lowered.original(phrase.size());
    const auto end = greetingLineEnd(s, g.phraseEnd);
    if (!end) return std::nullopt;
    g.end = *end;
    if (splitSingleSpaces(s.substr(0, g.end)).size() > 7) return std::nullopt;
    if (g.end == g.phraseEnd && s[g.end] == ',') {
      if (const auto nameEnd = nameAfterComma(s, g.end + 1)) {
        g.end = *nameEnd;
        g.nameAfterComma = true;
      }
    }
    return g;
  }
  return std::nullopt;
}

std::optional<std::string> signatureName(std::string_view piece) {
  std::size_t begin = 0;
  while (begin < piece.size()) {
    const char32_t cp = codePointAt(piece, begin);
    if (!(text::isWhitespace(cp) || cp == U',' || cp == U'.' || cp == U'!' || cp == U':' || cp == U';')) break;
    std::size_t next = begin;
    text::nextCodePoint(piece, next);
    begin = next;
  }
  std::string_view rest = text::trimmed(piece.substr(begin));
  if (rest.empty()) return std::string();
  if (rest.back() == '.' && !(rest.size() >= 2 && rest[rest.size() - 2] == ' ')) rest.remove_suffix(1);
  std::vector<std::string> ws;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == ' ' || rest[i] == '\n') {
      if (i > start) ws.emplace_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  if (ws.empty() || ws.size() > 4) return std::nullopt;
  for (const auto& w : ws) {
    if (!isNameWord(w, false)) return std::nullopt;
  }
  return join(ws, " ");
}

bool atSentenceStart(std::string_view s, std::size_t pos) {
  std::size_t p = pos;
  while (p > 0) {
    const std::size_t prev = text::previousCodePointStart(s, p);
    const char32_t cp = codePointAt(s, prev);
    if (cp == U'\n') return true;
    if (text::isWhitespace(cp)) {
      p = prev;
      continue;
    }
    return cp == U'.' || cp == U'!' || cp == U'?';
  }
  return true;
}

std::optional<FoundClosing> findClosing(std::string_view s) {
  const LoweredText lowered(s);
  const std::string& low = lowered.lowered();
  for (const auto& row : tables().closings) {
    std::size_t searchEnd = low.size();
    while (true) {
      const std::size_t at = low.rfind(row.phrase, searchEnd);
      if (at == std::string::npos) break;
      const std::size_t start = lowered.original(at);
      const std::size_t phraseEnd = lowered.original(at + row.phrase.size());
      if (atSentenceStart(s, start) && !letterAt(s, phraseEnd)) {
        if (auto name = signatureName(s.substr(phraseEnd))) return FoundClosing{row, start, phraseEnd, *name};
      }
      if (at == 0) break;
      searchEnd = at - 1;
    }
  }
  return std::nullopt;
}

bool beginsWithPhrase(std::string_view sentence, const std::string& phrase) {
  const std::string low = text::lowercased(trimSpaces(sentence));
  return startsWith(low, phrase) && !letterAt(low, phrase.size());
}

std::string localeFor(const std::optional<std::string>& code) {
  if (code && (*code == "de" || *code == "en")) return *code;
  return "";
}

std::string layoutBody(std::string_view body, const std::optional<std::string>& code) {
  static const text::Regex listItem(R"(^\d+\. )");
  if (body.find('\n') != std::string_view::npos) {
    auto lines = splitLines(body);
    std::vector<std::string> out(lines.begin(), lines.end());
    for (std::size_t i = out.size(); i-- > 0;) {
      if (!listItem.search(out[i])) continue;
      if (i + 1 < out.size() && listItem.search(out[i + 1])) continue;
      const auto parts = sentences(out[i], code);
      if (parts.size() < 2) continue;
      std::string rest;
      for (std::size_t k = 1; k < parts.size(); ++k) rest += parts[k];
      out[i] = std::string(trimSpaces(parts[0])) + "\n\n" + std::string(trimSpaces(rest));
    }
    return join(out, "\n");
  }
  const std::vector<std::string> parts = sentences(body, code);
  if (parts.size() < 3) return std::string(body);
  const auto& t = tables();
  std::vector<std::size_t> breaks;  // sentence indexes that start a paragraph
  for (const auto& p : t.thanksOpeners) {
    if (beginsWithPhrase(parts.front(), p)) {
      breaks.push_back(1);
      break;
    }
  }
  for (const auto& p : t.closingSentences) {
    if (beginsWithPhrase(parts.back(), p)) {
      if (breaks.empty() || breaks.back() != parts.size() - 1) breaks.push_back(parts.size() - 1);
      break;
    }
  }
  std::vector<std::string> pieces;
  std::string current;
  std::size_t nextBreak = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (nextBreak < breaks.size() && breaks[nextBreak] == i) {
      pieces.emplace_back(trimSpaces(current));
      current.clear();
      ++nextBreak;
    }
    current += parts[i];
  }
  pieces.emplace_back(trimSpaces(current));
  return join(pieces, "\n\n");
}

}  // namespace

std::vector<std::string> sentences(std::string_view text, const std::optional<std::string>& languageCode) {
  static const text::Regex numberedEnd(R"(\d\.$)");
  std::vector<std::string> out;
  bool mergeNext = false;
  for (const auto& [b, e] : text::sentenceRanges(text, localeFor(languageCode))) {
    const std::string_view piece = text.substr(b, e - b);
    if (mergeNext && !out.empty()) {
      out.back() += piece;
    } else {
      out.emplace_back(piece);
    }
    mergeNext = numberedEnd.search(trimSpaces(out.back()));
  }
  return out;
}

std::vector<std::string> normalizedWords(std::string_view input) {
  const std::string low = text::replacingAll(text::lowercased(input), "ß", "ss");
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < low.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(low, pos);
    if (text::isLetter(cp) || text::isNumber(cp) || isCombiningMark(cp)) {
      current.append(low, start, pos - start);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::optional<std::pair<std::string, std::string>> splitSubject(std::string_view input) {
  static const text::Regex subject(
      R"(^\s*Betreff(?![\p{L}\p{N}])[\s,:]*(?:Doppelpunkt(?![\p{L}\p{N}])[\s,:]*)?(?<subject>[\p{L}\p{N}].*?)(?:\s+Punkt(?![\p{L}\p{N}])[.]?|[.!?]|\n|$))",
      text::RegexOption::caseInsensitive | text::RegexOption::dotAll);
  if (!subject.valid()) return std::nullopt;
  const auto m = subject.firstMatch(input);
  if (!m) return std::nullopt;
  // White space and ",;:" trimmed together: each trim may uncover the other.
  std::string_view s = (*m)[1];
  while (true) {
    const std::string_view again = text::trimmedOf(text::trimmed(s), ",;:");
    if (again.size() == s.size()) break;
    s = again;
  }
  if (s.empty()) return std::nullopt;
  std::string rest(text::trimmed(input.substr(m->end())));
  return std::make_pair(text::uppercasedFirst(s), std::move(rest));
}

std::string format(std::string_view input, const std::optional<std::string>& languageCode) {
  const std::string_view trimmedText = text::trimmed(input);
  if (trimmedText.empty()) return std::string(input);
  std::string body(trimmedText);
  std::optional<std::string> greetingLine;
  if (const auto g = findGreeting(body)) {
    std::string line;
    if (g->nameAfterComma) {
      line = body.substr(0, g->phraseEnd) + " " +
             std::string(trimSpaces(std::string_view(body).substr(g->phraseEnd + 1, g->end - g->phraseEnd - 1)));
    } else {
      line = std::string(trimSpaces(std::string_view(body).substr(0, g->end)));
    }
    line = text::uppercasedFirst(line);
    line += body[g->end] == '!' ? "!" : ",";
    greetingLine = line;
    const auto& t = tables();
    const bool inGerman = contains(t.greetingsGerman, g->phrase);
    const bool inEnglish = contains(t.greetingsEnglish, g->phrase);
    const bool english = inEnglish && (!inGerman || languageCode == std::optional<std::string>("en"));
    std::string rest(text::trimmed(std::string_view(body).substr(g->end + 1)));
    if (english) {
      rest = text::uppercasedFirst(rest);
    } else if (!rest.empty() && text::isLetter(codePointAt(rest, 0))) {
      std::size_t p = 0;
      while (p < rest.size()) {
        std::size_t next = p;
        if (!text::isLetter(text::nextCodePoint(rest, next))) break;
        p = next;
      }
      if (t.nameStopWords.count(text::lowercased(std::string_view(rest).substr(0, p)))) {
        std::size_t first = 0;
        text::nextCodePoint(rest, first);
        rest = text::lowercased(std::string_view(rest).substr(0, first)) + rest.substr(first);
      }
    }
    body = std::move(rest);
  }
  std::optional<std::string> closingBlock;
  if (const auto c = findClosing(body)) {
    std::string line = text::uppercasedFirst(std::string_view(body).substr(c->start, c->phraseEnd - c->start));
    if (c->closing.phrase == "lg" || c->closing.phrase == "vg") line = text::uppercased(line);
    if (c->closing.english && !c->name.empty()) line += ",";
    closingBlock = c->name.empty() ? line : line + "\n" + c->name;
    body = std::string(text::trimmed(std::string_view(body).substr(0, c->start)));
  }
  if (!greetingLine && !closingBlock) return std::string(input);
  std::vector<std::string> blocks;
  if (greetingLine) blocks.push_back(*greetingLine);
  if (!body.empty()) blocks.push_back(layoutBody(body, languageCode));
  if (closingBlock) blocks.push_back(*closingBlock);
  return join(blocks, "\n\n");
}

}  // namespace talvenor::EmailLayout

namespace talvenor {

using namespace dictation_text;

namespace {

// The words joined by single spaces with one space on each side, so that a
// phrase is found only as whole words.
std::string padded(const std::vector<std::string>& words) {
  std::string out(1, ' ');
  for (const auto& w : words) {
    out.append(w);
    out.push_back(' ');
  }
  if (words.empty()) out.push_back(' ');
  return out;
}

bool anyBeginsWith(const std::vector<std::string>& words, const std::vector<std::string>& prefixes) {
  for (const auto& w : words) {
    for (const auto& p : prefixes) {
      if (w.compare(0, p.size(), p) == 0) return true;
    }
  }
  return false;
}

bool allAmong(const std::vector<std::string>& words, const std::set<std::string>& known) {
  for (const auto& w : words) {
    if (!known.count(w)) return false;
  }
  return true;
}

}  // namespace

std::string removeUnspokenGreeting(std::string_view input, std::string_view spoken,
                                   const std::optional<std::string>& instruction) {
  using EmailLayout::normalizedWords;
  const std::string_view trimmedText = text::trimmed(input);
  if (trimmedText.empty()) return std::string(input);
  const auto spokenWords = normalizedWords(spoken);
  const auto instructionWords = instruction ? normalizedWords(*instruction) : std::vector<std::string>{};
  std::set<std::string> known(spokenWords.begin(), spokenWords.end());
  known.insert(instructionWords.begin(), instructionWords.end());
  const std::string instructionJoined = padded(instructionWords);

  const auto& t = EmailLayout::tables();
  static const std::vector<std::string> greetingPhrases = [] {
    std::vector<std::string> out;
    for (const auto& p : EmailLayout::tables().greetings) out.push_back(padded(EmailLayout::normalizedWords(p)));
    return out;
  }();

  std::string current(trimmedText);
  bool removed = false;

  if (const auto g = EmailLayout::findGreeting(current)) {
    const std::vector<std::string> first8(spokenWords.begin(),
                                          spokenWords.begin() + static_cast<long>(std::min<std::size_t>(8, spokenWords.size())));
    const std::string firstJoined = padded(first8);
    bool said = anyBeginsWith(instructionWords, t.greetingRequests);
    for (const auto& p : greetingPhrases) {
      if (said) break;
      said = firstJoined.find(p) != std::string::npos || instructionJoined.find(p) != std::string::npos;
    }
    if (!said) {
      const std::string_view cur(current);
      const std::string namePart(
          text::trimmedOf(cur.substr(g->phraseEnd, g->end - g->phraseEnd), " \t,"));
      const std::string rest(text::trimmed(cur.substr(g->end + 1)));
      if (!rest.empty()) {
        const auto nameWords = normalizedWords(namePart);
        if (!namePart.empty() && allAmong(nameWords, known)) {
          current = namePart + (cur[g->end] == '!' ? "!" : ",") + "\n\n" + rest;
        } else {
          current = text::uppercasedFirst(rest);
        }
        removed = true;
      }
    }
  }

  if (const auto c = EmailLayout::findClosing(current)) {
    bool said = anyBeginsWith(spokenWords, t.closingStems) || anyBeginsWith(instructionWords, t.closingStems) ||
                anyBeginsWith(instructionWords, t.closingRequests);
    for (const auto& w : spokenWords) said = said || w == "lg" || w == "vg";
    for (const auto& w : instructionWords) said = said || w == "lg" || w == "vg";
    if (!said) {
      const std::string phrase = padded(normalizedWords(c->closing.phrase));
      const std::size_t from = spokenWords.size() > 15 ? spokenWords.size() - 15 : 0;
      const std::vector<std::string> last15(spokenWords.begin() + static_cast<long>(from), spokenWords.end());
      said = padded(last15).find(phrase) != std::string::npos || instructionJoined.find(phrase) != std::string::npos;
    }
    if (!said) {
      const std::string before(text::trimmed(std::string_view(current).substr(0, c->start)));
      if (!before.empty()) {
        const auto nameWords = normalizedWords(c->name);
        current = (!c->name.empty() && allAmong(nameWords, known)) ? before + "\n\n" + c->name : before;
        removed = true;
      }
    }
  }

  if (!removed) return std::string(input);
  appLog().notice("removed a greeting or closing that was not spoken");
  return current;
}

}  // namespace talvenor
