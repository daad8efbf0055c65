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
// The blood-pressure form of a number: digits or words, never a decimal.
const std::string& wholeNumberBody(bool inParts);

// What is spoken before a leading "komma", for the passes that may read it
// as a decimal comma without its zero.
enum class CommaLead {
  // A dose: only at the start of the text or right after a drug name.
  dose,
  // A percentage: also right after a preposition or a word like "etwa",
  // which no comma follows ("Zinsen von komma fünf Prozent").
  percentage,
  // Nowhere (amounts of money).
  never,
};

// Whether a "komma" after `before` starts a number of its own ("Lorazepam
// komma fünf Milligramm" -> "0,5 mg") rather than being the spoken comma of
// the sentence ("in der ersten Woche Komma zehn Milligramm"). Only before
// one digit word, digit words spoken one by one or a single digit
// (`fraction`), and only where nothing else could be meant: a figure left in
// words is not wrong, one a hundred times too small is.
bool leadingCommaIsDecimal(std::string_view before, std::string_view fraction, CommaLead lead,
                           const std::vector<std::string>& drugNames);
// Whether the word right before `before`'s end makes a number that follows
// it the tail of a larger one ("Komma", "Millionen"): such a tail is never
// read as a number of its own.
bool continuesNumberBefore(std::string_view before);
// The lower-case parts of a number spoken in parts joined into the one word
// they stand for ("fünf hundert" -> "fünfhundert"), or nothing when a break
// between two parts is none of the above.
std::optional<std::string> joinedNumberWords(std::string_view lowerParts);
// A quantity's number (a dose, an amount, a percentage) as the rule
// patterns capture it: words before it that are no number stay as spoken
// (`kept`, with the blank after them), the number is written as
// `numberText` writes it, or, when it starts with a leading decimal comma
// (`leadingCommaIsDecimal`, read with the text `preceding` the spoken
// quantity), with the unspoken zero ("komma fünf" -> "0,5"). Nothing when
// the number cannot be read, or when a kept word would leave half of a
// number behind ("anderthalb Millionen fünfhunderttausend").
struct Quantity {
  std::string kept;
  std::string number;
};
std::optional<Quantity> readQuantity(std::string_view spoken, std::string_view preceding = {},
                                     CommaLead lead = CommaLead::never,
                                     const std::vector<std::string>& drugNames = {});

// The quantity of a rule match at [start, end) of `source`, whose number
// was captured as `spoken`. A number spoken in parts with a blank "und" in
// it is two numbers where its clause makes it a range or a list ("zwischen
// fünf und zwanzig Milligramm", "sowie", "bis", a second unit): then only
// the part after the last "und" is the quantity and the rest stays as
// spoken. A number that is the tail of a larger one gives nothing.
std::optional<Quantity> quantityInText(std::string_view source, std::size_t start, std::size_t end,
                                       std::string_view spoken, CommaLead lead,
                                       const std::vector<std::string>& drugNames = {});
// Whether a number spoken in parts holds a blank "und" ("fünf und zwanzig").
bool hasSpacedUnd(std::string_view spoken);
// Whether the clause around [start, end) of `source` makes a blank "und"
// between number words the joint of two numbers rather than of one.
bool undJoinsTwoNumbers(std::string_view source, std::size_t start, std::size_t end);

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
