#pragma once
// The text selected in this program's own focused text field, for a command
// spoken while one of its windows is in front.
#include <optional>
#include <string>

namespace talvenor {

std::optional<std::string> ownSelectedText();

}  // namespace talvenor
