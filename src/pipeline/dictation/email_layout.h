#pragma once
// Lays out a dictated e-mail: a spoken subject line, the greeting line,
// paragraphs and the closing with the sender's name. German and English
// phrases only. Pure functions, safe on any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::EmailLayout {

// A spoken subject line ("Betreff Doppelpunkt …") at the start of a
// dictation: (subject, rest), or nothing when the text has none.
std::optional<std::pair<std::string, std::string>> splitSubject(std::string_view text);

// The text as an e-mail: greeting line, body paragraphs and closing block.
// A text with neither greeting nor closing comes back byte for byte.
std::string format(std::string_view text, const std::optional<std::string>& languageCode);

// The body's sentences as the layout cuts them (an enumeration number such
// as "2." stays with its item).
std::vector<std::string> sentences(std::string_view text, const std::optional<std::string>& languageCode = {});

// The lower-cased, "ß"-to-"ss" words of a text, cut at everything that is not
// a letter, digit or combining mark.
std::vector<std::string> normalizedWords(std::string_view text);

}  // namespace talvenor::EmailLayout

namespace talvenor {

// Removes a greeting or closing that a rewrite added although the user did not
// say one. `spoken` is the source the user gave, `instruction` further text of
// the user that counts as spoken and may ask for a greeting or closing.
std::string removeUnspokenGreeting(std::string_view text, std::string_view spoken,
                                   const std::optional<std::string>& instruction);

}  // namespace talvenor
