#pragma once
// Whether a dictation of the guided practice shows what its step asked for.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "state/dictation_records.h"

namespace talvenor {

enum class PracticeLanguage { de, en };

// The lower-cased runs of letters of a text, for the word tests.
std::set<std::string> practiceWords(std::string_view text);

// True when the dictation meets the expectation of the practice case (the
// step id of the tour); false for an unknown case or a blank text.
bool practicePassed(std::string_view caseID, const DictationEvent& event, PracticeLanguage language);

// Every case id the check knows; a tour step with another id never passes.
const std::vector<std::string_view>& practiceCaseIDs();

}  // namespace talvenor
