#pragma once
// Spoken structure: quotation marks ("Anführungszeichen auf … zu", "quote …
// unquote") and numbered lists ("erstens … zweitens …", "firstly … secondly …").
#include <string>
#include <string_view>

namespace talvenor::TextTransforms {

// Spoken quotation markers replaced by „…“ (German words) or “…” (English).
std::string spokenQuotes(std::string_view text);

// A text that enumerates with ordinal adverbs becomes its introduction,
// ":" and one numbered line per item; any other text comes back unchanged.
std::string spokenLists(std::string_view text);

}  // namespace talvenor::TextTransforms
