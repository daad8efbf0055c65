#pragma once
// Helpers shared by the German rule passes; not part of their interface.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::SpokenDigits {

// Letter and number boundaries of the caseless patterns are written
// "(?-i:(?<![\p{L}\x{345}]))": the same characters as the caseless "[\p{L}]"
// (U+0345 folds to a letter), but far cheaper for ICU to compile.

// The German number group of the rule patterns: digits with an optional
// decimal comma, or one word optionally followed by "komma" and its digits.
// With `inParts` the word may be spoken in parts ("fünf hundert", "zwei
// tausend fünf hundert", "drei und zwanzig"): parts join where one ends or
// the next begins with "hundert" or "tausend", and at "und" after "hundert"
// or "tausend" or between a unit and a tens word. Other words in a row ("fünf zehn")
// are two numbers, never one. The parts cost a rule's search time on every
// word, so the passes take that form only for a text that may hold such a
// number (`RuleText::mayHoldNumberInParts`).
const std::string& numberGroup(bool inParts);
// The same without the capture group around it.
const std::string& numberBody(bool inParts);
// A number spoken from its decimal comma on ("komma fünf"), no group.
const std::string& leadingCommaBody();
// Whether a "komma" after this text starts a number of its own: not after
// a number word or digits, whose decimal comma it is ("zwei komma fünf",
// "zwölfe komma fünf"), nor after a word that makes "Komma" a noun ("das
// Komma").
bool commaStartsNumberAfter(std::string_view before);
// The lower-case parts of a number spoken in parts joined into the one word
// they stand for ("fünf hundert" -> "fünfhundert"), or nothing when a break
// between two parts is none of the above.
std::optional<std::string> joinedNumberWords(std::string_view lowerParts);
// A quantity's number (a dose, an amount, a percentage) as the rule
// patterns capture it: words before it that are no number stay as spoken
// (`kept`, with the blank after them), the number is written as
// `numberText` writes it, or, when it starts with its decimal comma, with
// the unspoken leading zero ("komma fünf" -> "0,5", "Lorazepam komma fünf"
// -> "Lorazepam " and "0,5"). Nothing when the number cannot be read.
struct Quantity {
  std::string kept;
  std::string number;
};
std::optional<Quantity> readQuantity(std::string_view spoken);
// The same as one text: `kept` followed by `number`.
std::optional<std::string> quantityText(std::string_view spoken);

// Non-empty and made of numeric characters only ("42", "½").
bool isNumericOnly(std::string_view s);
// ASCII digits read as an integer; nothing on any other text or on overflow.
std::optional<long long> asciiInteger(std::string_view s);

// The working text of a pass. Most runs of a pass need a fixed word that a
// dictation rarely holds ("Aktenzeichen", "Prozent"); the text's case-folded
// form answers cheaply whether such a run can match at all. Only a "no" is
// certain: every caseless match of the pattern folds to text that holds the
// word, so skipping the run then changes nothing.
class RuleText {
 public:
  explicit RuleText(std::string_view text) : text_(text) {}
  const std::string& str() const { return text_; }
  void set(std::string next);
  std::string take() { return std::move(text_); }
  // Whether one of the words (given case-folded) occurs in the folded text.
  bool mayContain(std::initializer_list<std::string_view> foldedWords);
  bool mayContain(const std::vector<std::string>& foldedWords);
  // Whether a number spoken in parts ("fünf hundert") may be in the text.
  bool mayHoldNumberInParts();

 private:
  const std::string& folded();
  std::string text_;
  std::optional<std::string> folded_;
  std::optional<bool> numberInParts_;
};

}  // namespace talvenor::SpokenDigits
