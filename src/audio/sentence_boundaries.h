#pragma once
// Word rules of a long dictation recognised while it is spoken: where a
// section may be cut off, which words belong to it, whether a new section
// must be cleaned up together with the previous one, and how the sections'
// texts are joined again. Pure functions; the word sets are built once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/engines.h"

namespace talvenor::SentenceBoundaries {

// Lower-cased runs of letters (umlauts and "ß" are letters).
std::vector<std::string> letterWords(std::string_view text);
// `letterWords` without the leading filler words.
std::vector<std::string> wordsAfterFillers(std::string_view text);
bool startsWithCorrection(std::string_view text);
// Begins with a correction or continues a numbered list.
bool needsPreviousSection(std::string_view text);
bool endsWithCorrection(std::string_view text);
// Whether a recognised word ends a sentence ("3.", "z." and "Dr." do not).
bool endsSentence(std::string_view word);
// The sentence holding word `index`, from its start up to that word.
std::string sentenceText(std::size_t index, const std::vector<TimedWord>& words);
// Whether the words from `first` on begin a list item.
bool startsListItem(const std::vector<TimedWord>& words, std::size_t first);
// The latest safe cut as a sample position from the consumed point, or none.
std::optional<std::int64_t> safeCut(const std::vector<TimedWord>& words, std::int64_t availableSamples);
// The words whose midpoint lies in [from, to), joined with single spaces.
std::string textBetween(const std::vector<TimedWord>& words, std::int64_t from, std::int64_t to);
// The sections' texts joined with the seam rules.
std::string joinSections(const std::vector<std::string>& texts, bool emailLayout);

// A time in seconds as a sample position, truncated toward zero.
inline std::int64_t samplePosition(double seconds) { return static_cast<std::int64_t>(seconds * 16000.0); }

}  // namespace talvenor::SentenceBoundaries
