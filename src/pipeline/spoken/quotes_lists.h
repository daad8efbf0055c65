#pragma once
// Spoken structure: quotation marks ("Anführungszeichen auf … zu", "quote …
// unquote") and numbered lists ("erstens … zweitens …", "firstly … secondly …").
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::TextTransforms {

// Spoken quotation markers replaced by „…“ (German words) or “…” (English).
std::string spokenQuotes(std::string_view text);
// Where the spoken quotation words begin ("Anführungszeichen", "Zitat
// Ende", "open quote", "unquote" …), as byte offsets in ascending order.
std::vector<std::size_t> quoteMarkerStarts(std::string_view text);

// A text that enumerates with ordinal adverbs becomes its introduction,
// ":" and one numbered line per item; any other text comes back unchanged.
std::string spokenLists(std::string_view text);

}  // namespace talvenor::TextTransforms
