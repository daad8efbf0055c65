#include "state/practice_checks.h"

#include <initializer_list>
#include <map>

#include "text/text.h"

namespace talvenor {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts)
    if (contains(text, part)) return true;
  return false;
}

bool containsAll(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts)
    if (!contains(text, part)) return false;
  return true;
}

using Check = bool (*)(std::string_view text, const std::set<std::string>& words);

// The professional cases; "mention" means the word stands in the text on its own.
const std::map<std::string_view, Check>& englishCases() {
  static const std::map<std::string_view, Check> cases{
      {"medical.dosage", [](std::string_view t, const auto&) { return contains(t, "50 mg"); }},
      {"medical.pressure", [](std::string_view t, const auto&) { return contains(t, "140/90 mmHg"); }},
      {"medical.abbrev",
       [](std::string_view t, const auto&) { return containsAny(t, {"100 mcg", "100 micrograms"}) && contains(t, "PRN"); }},
      {"medical.correction",
       [](std::string_view t, const auto& w) {
         return contains(t, "10 mg") && !contains(t, "5") && !w.contains("sorry");
       }},
      {"medical.headings", [](std::string_view t, const auto&) { return containsAll(t, {"Findings:", "Plan:"}); }},
      {"legal.section",
       [](std::string_view t, const auto&) { return containsAny(t, {"42 U.S.C. \u00A7 1983", "[2024] UKSC 12"}); }},
      {"legal.fileNumber", [](std::string_view t, const auto&) { return containsAny(t, {"October 13", "13 October"}); }},
      {"legal.amount",
       [](std::string_view t, const auto&) { return containsAny(t, {"$12,500", "\u00A310,000"}) && contains(t, "8%"); }},
      {"legal.correction",
       [](std::string_view t, const auto& w) {
         return containsAny(t, {"November 12", "12 November"}) && !contains(t, "10") && !w.contains("sorry");
       }},
      {"legal.headings", [](std::string_view t, const auto&) { return containsAll(t, {"Facts:", "Conclusion:"}); }},
  };
  return cases;
}

const std::map<std::string_view, Check>& germanCases() {
  static const std::map<std::string_view, Check> cases{
      {"medical.dosage", [](std::string_view t, const auto&) { return containsAll(t, {"50 mg", "1-0-1"}); }},
      {"medical.pressure", [](std::string_view t, const auto&) { return contains(t, "140/90 mmHg"); }},
      {"medical.abbrev", [](std::string_view t, const auto&) { return containsAll(t, {"Z. n.", "V. a."}); }},
      {"medical.correction",
       [](std::string_view t, const auto& w) { return contains(t, "10 mg") && !contains(t, "5") && !w.contains("nein"); }},
      {"medical.headings", [](std::string_view t, const auto&) { return containsAll(t, {"Befund:", "Procedere:"}); }},
      {"legal.section", [](std::string_view t, const auto&) { return contains(t, "\u00A7 823 Abs. 1 BGB"); }},
      {"legal.fileNumber", [](std::string_view t, const auto&) { return contains(t, "Az. 1 BvR 12/24"); }},
      {"legal.amount", [](std::string_view t, const auto&) { return containsAll(t, {"12.500 Euro", "19 %"}); }},
      {"legal.correction",
       [](std::string_view t, const auto& w) {
         return contains(t, "12. November") && !contains(t, "10.") && !w.contains("nein");
       }},
      {"legal.headings", [](std::string_view t, const auto&) { return containsAll(t, {"Sachverhalt:", "Ergebnis:"}); }},
  };
  return cases;
}

const std::vector<std::string_view> kCommonCases{"basic", "cleanup", "list", "handsFree", "command"};

}  // namespace

const std::vector<std::string_view>& practiceCaseIDs() {
  static const std::vector<std::string_view> ids = [] {
    std::vector<std::string_view> all = kCommonCases;
    for (const auto& [id, check] : englishCases()) all.push_back(id);
    return all;
  }();
  return ids;
}

std::set<std::string> practiceWords(std::string_view text) {
  std::set<std::string> words;
  const std::string lower = text::lowercased(text);
  std::string word;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t cp = text::nextCodePoint(lower, pos);
    if (text::isLetter(cp)) {
      text::appendCodePoint(word, cp);
    } else if (!word.empty()) {
      words.insert(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.insert(std::move(word));
  return words;
}

bool practicePassed(std::string_view caseID, const DictationEvent& event, PracticeLanguage language) {
  const std::string_view text = text::trimmed(event.finalText);
  if (text.empty()) return false;
  const std::set<std::string> words = practiceWords(text);
  const bool command = event.wasCommand;

  if (caseID == "basic") return !command;
  if (caseID == "cleanup") {
    static const std::set<std::string> germanFillers{"\u00E4h", "\u00E4hm", "\u00F6hm"};
    static const std::set<std::string> englishFillers{"um", "uh", "erm"};
    const auto& fillers = language == PracticeLanguage::de ? germanFillers : englishFillers;
    for (const auto& filler : fillers)
      if (words.contains(filler)) return false;
    return !command && contains(text, "6") && !contains(text, "5");
  }
  if (caseID == "list") return !command && contains(text, "1.") && contains(text, "2.");
  if (caseID == "handsFree") return event.wasHandsFree && !command;
  if (caseID == "command") return command;

  const auto& cases = language == PracticeLanguage::de ? germanCases() : englishCases();
  const auto found = cases.find(caseID);
  if (found == cases.end() || command) return false;
  return found->second(text, words);
}

}  // namespace talvenor
