#pragma once
// The limit on the length of a dictionary term, a misheard form or a
// snippet's trigger, held on every road a term arrives by: the editors, an
// import, a restore, sync.
#include <cstddef>
#include <string_view>

#include "core/types/vocabulary.h"

namespace talvenor {

// No word or phrase of a dictionary is this long (in characters); a longer
// one is some other text, and every clean-up prompt would carry it.
inline constexpr std::size_t kMaximumTermCharacters = 500;
bool longerThanATerm(std::string_view text);
// A term or one of its misheard forms, or a trigger, beyond the limit.
bool exceedsTermLength(const DictionaryEntry& entry);
bool exceedsTermLength(const Snippet& snippet);

}  // namespace talvenor
