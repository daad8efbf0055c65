#pragma once
// The order of names in lists: the user's language, letter case ignored,
// runs of digits compared by their value ("item2" before "item10").
#include <string>
#include <string_view>

namespace talvenor::text {

// True when `a` sorts before `b`.
bool nameBefore(std::string_view a, std::string_view b);

// A byte string whose plain comparison gives the same order as nameBefore;
// cheaper when one list is sorted again and again.
std::string nameSortKey(std::string_view name);

}  // namespace talvenor::text
