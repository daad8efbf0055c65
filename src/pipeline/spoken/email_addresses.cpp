#include "pipeline/spoken/email_addresses.h"

#include <algorithm>
#include <unordered_set>

#include "pipeline/english/english_numbers.h"
#include "pipeline/english/number_readers.h"
#include "pipeline/german/german_rules.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::TextTransforms {

namespace {

using text::Regex;
using text::RegexOption;

constexpr RegexOption kCaseless = RegexOption::caseInsensitive;

// The pieces the address patterns share.
#define TLDS "(?:com|de|net|org|info|eu|at|ch|io|co|uk|fr|it|nl|be|biz|app|dev|ai|email|online|shop)"
#define SPOKEN_DOT "(?:\\.|\\s+(?:[Pp]unkt|[Dd]ot)\\s+)"
#define NAME_RUN "[\\p{L}\\p{N}_%+-]+(?:" SPOKEN_DOT "[\\p{L}\\p{N}_%+-]+)*"
// The cue words before an address, left open: callers add words and ")".
#define CUE_WORDS_OPEN "(?:an|to|E-Mail|Mail|E-Mail-Adresse|Mailadresse|Adresse|Email"
// A local part: words joined by written or spoken dots, underscores or
// hyphens ("max punkt mustermann", "anna unterstrich b").
#define LOCAL_SEP "(?:\\.|\\s+(?:punkt|dot|unterstrich|underscore|minus|bindestrich)\\s+)"
#define LOCAL_RUN "[\\p{L}\\p{N}_%+-]+(?:" LOCAL_SEP "[\\p{L}\\p{N}_%+-]+)*"
// Number words or digits spoken after the name ("mustermann zweiundachtzig",
// "smith eighty two"); one group, empty when there are none.
#define NUMBER_TAIL                                                                                               \
  "((?:\\s+(?:\\d+|(?!und(?![\\p{L}]))(?:null|eins|eine|ein|zwei|zwo|drei|vier|fünf|sechs|sech|sieben|sieb|acht|"    \
  "neun|zehn|elf|zwölf|zwanzig|zig|ßig|ssig|hundert|tausend|und)+|zero|oh|one|two|three|four|five|six|seven|eight|" \
  "nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|"     \
  "fifty|sixty|seventy|eighty|ninety|hundred|thousand)(?![\\p{L}\\p{N}]))*)"

using WordSet = std::unordered_set<std::string_view>;

const WordSet& dotWords() {
  static const WordSet set = {"punkt", "dot", "punc", "punk"};
  return set;
}
const WordSet& dashWords() {
  static const WordSet set = {"minus", "bindestrich"};
  return set;
}
const WordSet& topLevelDomains() {
  static const WordSet set = {"com", "de", "net", "org", "info", "eu", "at", "ch", "io", "co", "uk",
                              "fr", "it", "nl", "be", "biz", "app", "dev", "ai", "email", "online", "shop"};
  return set;
}
const WordSet& standaloneTopLevelDomains() {
  static const WordSet set = {"com", "de", "net", "org", "info", "eu", "ch", "online", "email"};
  return set;
}

// Ordinary words that, spoken right after "at", mean a place, a person or a
// thing, not a domain ("look at the email", "meet me at the office online",
// "look at me online"). Only a domain spoken without any dot is refused for them.
const WordSet& domainStopWords() {
  static const WordSet set = {"the", "a", "an", "my", "your", "his", "her", "our", "their", "its", "this",
                              "that", "these", "those", "me", "us", "you", "him", "them", "it", "der",
                              "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer",
                              "mein", "meine", "dein", "deine", "sein", "seine", "unser", "unsere", "ihr",
                              "ihre", "mich", "dich", "uns", "euch", "ihn"};
  return set;
}
// Pronouns and forms of "to be" before "at" ("meet me at home com", "the
// meeting is at zoom com") are never a mailbox whose domain has no dot.
const WordSet& everydayLocalParts() {
  static const WordSet set = {"me", "us", "you", "him", "her", "them", "it", "mich", "dich", "uns", "euch",
                              "ihn", "is", "are", "was", "were", "am", "be", "ist", "sind", "bin", "war",
                              "waren"};
  return set;
}
// Labels that sit between a web site's name and its country code
// ("amazon.co.uk"): such a domain is a written web address, not name.domain.
const WordSet& secondLevelLabels() {
  static const WordSet set = {"co", "com", "net", "org", "ac", "gov", "edu"};
  return set;
}

std::string writeSpokenDots(std::string_view text) {
  static const Regex kSpokenDot("\\s+(?:punkt|dot)\\s+", kCaseless);
  return kSpokenDot.replaceAllLiteral(text, ".");
}

std::string spokenPart(std::string_view text) { return text::lowercased(writeSpokenDots(text)); }

// The written local part: spoken dots, underscores and hyphens as marks.
std::string spokenLocalPart(std::string_view run) {
  static const Regex kUnderscore("\\s+(?:unterstrich|underscore)\\s+", kCaseless);
  static const Regex kHyphen("\\s+(?:minus|bindestrich)\\s+", kCaseless);
  const std::string dotted = writeSpokenDots(run);
  return text::lowercased(kHyphen.replaceAllLiteral(kUnderscore.replaceAllLiteral(dotted, "_"), "-"));
}

// The digits of the number words after a name: digits as written, one
// number word ("zweiundachtzig"), digit words one by one ("acht zwei") or
// English number words ("eighty two"). Nothing when they read otherwise.
std::optional<std::string> tailDigits(std::string_view tail) {
  const auto words = text::words(tail);
  if (words.empty()) return std::nullopt;
  std::string digits;
  bool allDigits = true;
  for (const auto word : words) {
    const std::string lower = text::lowercased(word);
    if (!lower.empty() && std::all_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      digits += lower;
    } else if (const auto digit = number_readers::digitWord(lower); digit && words.size() > 1) {
      digits += *digit;
    } else {
      allDigits = false;
      break;
    }
  }
  if (allDigits) return digits;
  const std::string lower = text::lowercased(text::trimmed(tail));
  if (words.size() == 1) {
    if (const auto value = SpokenDigits::numberWord(lower)) return std::to_string(*value);
  }
  if (const auto value = englishNumberValue(lower)) return std::to_string(*value);
  return std::nullopt;
}

// Whether the text before an address's name makes the name's start
// certain: nothing, a mark, or a word that announces an address.
bool cueBefore(std::string_view before) {
  static const WordSet cues = {"an", "to", "e-mail", "mail", "e-mail-adresse", "mailadresse", "adresse", "email",
                               "ist", "lautet", "is", "address", "unter", "per", "via", "at"};
  std::size_t end = before.size();
  while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t')) --end;
  if (end == 0) return true;
  const char last = before[end - 1];
  if (last == ':' || last == '\n' || last == '(' || last == '"') return true;
  std::size_t start = end;
  while (start > 0 && before[start - 1] != ' ' && before[start - 1] != '\t' && before[start - 1] != '\n') --start;
  return cues.count(text::lowercased(before.substr(start, end - start))) != 0;
}

// The local part of a spoken address: its name run and the number words
// after it (`tail`). A number joins the name as digits where the name is
// certain: joined by spoken marks, or right after a cue word. Otherwise
// ("Bitte max mustermann zweiundachtzig at …") where the name begins is
// unclear, and nothing is built: an address made of part of its name would
// reach the wrong person.
std::optional<std::string> localPart(std::string_view run, std::string_view tail, std::string_view before) {
  const std::string name = spokenLocalPart(run);
  if (text::trimmed(tail).empty()) return name;
  const auto digits = tailDigits(tail);
  if (!digits) return std::nullopt;
  const bool joined = name.find_first_of("._-") != std::string::npos;
  if (!joined && !cueBefore(before)) return std::nullopt;
  return name + *digits;
}

// Whether all labels of `domain` but its last are second-level labels.
bool isWebSuffixOnly(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) return true;  // the last label is the top-level domain
    if (secondLevelLabels().count(text::lowercased(domain.substr(start, dot - start))) == 0) return false;
    start = dot + 1;
  }
}

bool isSingleCharacter(std::string_view token) { return text::graphemeCount(token) == 1; }

bool beginsWithPunctuation(std::string_view token) {
  static const Regex kPunctuation("^\\p{P}");
  return kPunctuation.search(token);
}

}  // namespace

std::vector<Atom> domainAtoms(std::string_view part) {
  if (dotWords().count(part) != 0) return {Atom::dot()};
  if (part == "punkte") return {Atom::dot(), Atom::name("de")};
  constexpr std::string_view kPunkte = "punkte";
  if (part.size() > kPunkte.size() && part.substr(part.size() - kPunkte.size()) == kPunkte &&
      text::graphemeCount(part) > 7) {
    std::vector<Atom> atoms = domainAtoms(part.substr(0, part.size() - kPunkte.size()));
    atoms.push_back(Atom::dot());
    atoms.push_back(Atom::name("de"));
    return atoms;
  }
  if (dashWords().count(part) != 0) return {Atom::dash()};

  std::string_view rest = part;
  bool trailingDot = false;
  for (std::string_view word : {"punkt", "dot", "punc", "punk"}) {
    if (rest.size() > word.size() && rest.substr(rest.size() - word.size()) == word &&
        text::graphemeCount(rest) >= text::graphemeCount(word) + 2) {
      rest.remove_suffix(word.size());
      trailingDot = true;
      break;
    }
  }
  std::vector<Atom> atoms;
  constexpr std::string_view kMinus = "minus";
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = rest.find(kMinus, start);
    const std::string_view piece = rest.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start);
    if (!piece.empty()) atoms.push_back(Atom::name(std::string(piece)));
    if (hit == std::string_view::npos) break;
    atoms.push_back(Atom::dash());
    start = hit + kMinus.size();
  }
  if (trailingDot) atoms.push_back(Atom::dot());
  return atoms;
}

std::optional<SpokenDomain> parseSpokenDomain(std::string_view afterAt, std::string_view localPart) {
  static const Regex kToken("\\S+");
  static const Regex kTrailingPunctuation("[,;:!?.]+$");

  std::vector<text::Match> tokens = kToken.allMatches(afterAt);
  if (tokens.size() > 5) tokens.resize(5);

  const bool everydayBefore = everydayLocalParts().count(text::lowercased(localPart)) != 0;
  std::vector<Atom> atoms;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const std::string_view token = tokens[t].str();
    // An address written by an earlier step ends the search: a domain never
    // holds "@", and reading on would build an address into that one.
    if (token.find('@') != std::string_view::npos) return std::nullopt;
    std::string cleaned = text::lowercased(token);
    std::size_t removedBytes = 0;
    if (const auto trailing = kTrailingPunctuation.firstMatch(cleaned)) {
      removedBytes = trailing->end() - trailing->start();
      cleaned.resize(trailing->start());
    }
    const bool lostPunctuation = removedBytes > 0;

    if (t > 0) atoms.push_back(Atom::gap());
    std::size_t start = 0;
    for (bool first = true;; first = false) {
      const std::size_t dot = cleaned.find('.', start);
      const std::string_view part =
          std::string_view(cleaned).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!first) atoms.push_back(Atom::dot());
      if (!part.empty()) {
        for (Atom& atom : domainAtoms(part)) atoms.push_back(std::move(atom));
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }

    if (atoms.empty() || atoms.back().kind != Atom::Kind::name ||
        topLevelDomains().count(atoms.back().text) == 0) {
      continue;
    }
    const std::size_t finalIndex = atoms.size() - 1;
    bool dotCondition = false;
    for (std::size_t k = finalIndex; k-- > 0;) {
      if (atoms[k].kind == Atom::Kind::gap) continue;
      dotCondition = atoms[k].kind == Atom::Kind::dot;
      break;
    }
    bool standaloneCondition = false;
    if (!dotCondition && finalIndex > 0 && atoms[finalIndex - 1].kind == Atom::Kind::gap &&
        standaloneTopLevelDomains().count(atoms.back().text) != 0) {
      const bool closes = t + 1 == tokens.size() || lostPunctuation || isSingleCharacter(tokens[t + 1].str()) ||
                          beginsWithPunctuation(tokens[t + 1].str());
      if (closes) {
        // Without any dot the words could be plain speech: refuse articles,
        // pronouns and possessives after "at", and a pronoun or "is" before it.
        const bool everyday = everydayBefore || std::any_of(atoms.begin(), atoms.begin() + static_cast<long>(finalIndex),
                                                           [](const Atom& a) {
                                                             return a.kind == Atom::Kind::name &&
                                                                    domainStopWords().count(a.text) != 0;
                                                           });
        standaloneCondition = !everyday;
      }
    }
    if (!dotCondition && !standaloneCondition) continue;

    std::string joined;
    bool anyName = false;
    for (std::size_t k = 0; k < finalIndex; ++k) {
      switch (atoms[k].kind) {
        case Atom::Kind::name:
          joined += atoms[k].text;
          anyName = true;
          break;
        case Atom::Kind::dot:
          if (!joined.empty() && joined.back() != '.') joined += '.';
          break;
        case Atom::Kind::dash:
          if (!joined.empty() && joined.back() != '-') joined += '-';
          break;
        case Atom::Kind::gap:
          break;
      }
    }
    while (!joined.empty() && (joined.back() == '-' || joined.back() == '.')) joined.pop_back();
    if (!anyName || joined.empty()) return std::nullopt;
    return SpokenDomain{joined + "." + atoms.back().text, tokens[t].start() + token.size() - removedBytes};
  }
  return std::nullopt;
}

std::string spokenDomainAddresses(std::string_view text) {
  static const Regex kSpokenAt("(?<![\\p{L}\\p{N}@.])(" LOCAL_RUN ")" NUMBER_TAIL "\\s+(?:at|ät|et|@)\\s+(?!cetera)",
                               kCaseless);
  const std::vector<text::Match> matches = kSpokenAt.allMatches(text);

  struct Replacement {
    std::size_t start;
    std::size_t end;
    std::string with;
  };
  std::vector<Replacement> replacements;  // last first
  std::size_t limit = text.size();       // where the replacement after this one begins
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    const std::optional<SpokenDomain> domain = parseSpokenDomain(text.substr(it->end()), (*it)[1]);
    if (!domain) continue;
    const std::size_t end = it->end() + domain->length;
    // A domain that runs into an address already written loses to it.
    if (end > limit) continue;
    const auto local = localPart((*it)[1], (*it)[2], text.substr(0, it->start()));
    if (!local) continue;
    replacements.push_back({it->start(), end, *local + "@" + domain->domain});
    limit = it->start();
  }
  if (replacements.empty()) return std::string(text);
  std::string out;
  std::size_t cursor = 0;
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    out.append(text.substr(cursor, it->start - cursor));
    out += it->with;
    cursor = it->end;
  }
  out.append(text.substr(cursor));
  return out;
}

std::string spokenEmailAddresses(std::string_view input) {
  // 1. Everything spoken: name, "at" or its German names, a dotted domain.
  // "et cetera" is never an address, here as in step 2.
  static const Regex kFullySpoken(
      "(?<![\\p{L}\\p{N}@.])(" LOCAL_RUN ")" NUMBER_TAIL "\\s+(?:at|ät|et|@|Klammeraffe|Klammer\\s+(?:für|affe))\\s+(?!cetera)(" NAME_RUN
      SPOKEN_DOT TLDS ")(?![\\p{L}\\p{N}])",
      kCaseless);
  if (!kFullySpoken.valid()) return std::string(input);
  std::string text = kFullySpoken.replace(input, [input](const text::Match& m) -> std::optional<std::string> {
    const auto local = localPart(m[1], m[2], input.substr(0, m.start()));
    if (!local) return std::nullopt;
    return *local + "@" + spokenPart(m[3]);
  });

  // 2. Domains spoken word by word.
  text = spokenDomainAddresses(text);

  // 3. "at" glued to the domain, after a cue word or as the whole text.
  static const Regex kGluedAfterCue("(?<![\\p{L}\\p{N}-])(" CUE_WORDS_OPEN "|ist|lautet|is):?\\s+)(" LOCAL_RUN
                                    ")" NUMBER_TAIL "\\s+at(" NAME_RUN SPOKEN_DOT TLDS ")(?![\\p{L}\\p{N}])",
                                    kCaseless);
  static const Regex kGluedWhole("^(\\s*)(" LOCAL_RUN ")" NUMBER_TAIL "\\s+at(" NAME_RUN SPOKEN_DOT TLDS
                                 ")(?=\\s*[.!?]?\\s*$)",
                                 kCaseless);
  // The cue word or the start of the text makes the name's start certain.
  const auto glued = [](const text::Match& m) -> std::optional<std::string> {
    const auto local = localPart(m[2], m[3], "");
    if (!local) return std::nullopt;
    return std::string(m[1]) + *local + "@" + spokenPart(m[4]);
  };
  text = kGluedAfterCue.replace(text, glued);
  text = kGluedWhole.replace(text, glued);

  // 4. "Anna.firma.de": a capitalised name with a full stop for "@".
  static const Regex kCapitalisedName("(?<![\\p{L}\\p{N}@./])(?![Ww]ww\\.)(\\p{Lu}[\\p{Ll}-]+)\\.([\\p{Ll}\\p{N}-]+(?:\\.["
                                      "\\p{Ll}\\p{N}-]+)*\\." TLDS ")(?![\\p{L}\\p{N}])");
  text = kCapitalisedName.replace(text, [](const text::Match& m) -> std::optional<std::string> {
    if (isWebSuffixOnly(m[2])) return std::nullopt;  // "Amazon.co.uk" is a web address
    return text::lowercased(m[1]) + "@" + std::string(m[2]);
  });

  // 5. "an anna.firma.de": the same in lower case, only after a cue word.
  static const Regex kLowercaseName("(?<![\\p{L}\\p{N}-])(" CUE_WORDS_OPEN "):?\\s+)(?![Ww]ww\\.)(\\p{Ll}[\\p{Ll}-]+)\\.(["
                                    "\\p{Ll}\\p{N}-]+(?:\\.[\\p{Ll}\\p{N}-]+)*\\." TLDS ")(?![\\p{L}\\p{N}])",
                                    kCaseless);
  text = kLowercaseName.replace(text, [](const text::Match& m) -> std::optional<std::string> {
    std::size_t pos = 0;
    const std::string_view name = m[2];
    if (name.empty() || !text::isLowercaseLetter(text::nextCodePoint(name, pos))) return std::nullopt;
    if (isWebSuffixOnly(m[3])) return std::nullopt;
    return std::string(m[1]) + std::string(m[2]) + "@" + std::string(m[3]);
  });

  // 6.
  return normalizeEmailAddresses(text);
}

std::string asciiEmailAddress(std::string_view address) {
  std::string s = text::lowercased(text::nfc(address));
  s = text::replacingAll(s, "ä", "ae");
  s = text::replacingAll(s, "ö", "oe");
  s = text::replacingAll(s, "ü", "ue");
  s = text::replacingAll(s, "ß", "ss");
  return text::diacriticFolded(s);
}

std::string normalizeEmailAddresses(std::string_view text) {
  static const Regex kAddress("[\\p{L}\\p{N}._%+-]+@[\\p{L}\\p{N}-]+(?:\\.[\\p{L}\\p{N}-]+)+");
  return kAddress.replace(text, [](const text::Match& m) -> std::optional<std::string> {
    return asciiEmailAddress(m.str());
  });
}

std::string repairEmailAddresses(std::string_view candidate, std::string_view reference) {
  static const Regex kAddress("([\\p{L}\\p{N}._%+-]+)@([\\p{L}\\p{N}-]+(?:\\.[\\p{L}\\p{N}-]+)+)");
  std::string repaired(candidate);
  for (const text::Match& address : kAddress.allMatches(reference)) {
    if (text::caseFolded(repaired).find(text::caseFolded(address.str())) != std::string::npos) continue;
    const auto tolerant = [](std::string_view part) {
      std::string p = text::escapedPattern(part);
      p = text::replacingAll(p, "ae", "(?:ae|ä)");
      p = text::replacingAll(p, "oe", "(?:oe|ö)");
      p = text::replacingAll(p, "ue", "(?:ue|ü)");
      return text::replacingAll(p, "ss", "(?:ss|ß)");
    };
    const std::string pattern = "(?<![\\p{L}\\p{N}@.])" + tolerant(address[1]) + "(?:\\.|\\s|)" +
                                tolerant(address[2]) + "(?![\\p{L}\\p{N}])";
    const auto search = text::cachedRegex(pattern, kCaseless);
    if (const auto found = search->firstMatch(repaired)) {
      repaired = repaired.substr(0, found->start()) + std::string(address.str()) + repaired.substr(found->end());
    }
  }
  return normalizeEmailAddresses(repaired);
}

}  // namespace talvenor::TextTransforms
