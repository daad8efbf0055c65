#include "records/blanks.h"

#include <unicode/uchar.h>

#include "text/text.h"

namespace talvenor {

bool isBlank(char32_t cp) { return cp == 0x09 || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; }

std::string_view trimBlanks(std::string_view text) { return text::trimmedWhere(text, &isBlank); }

}  // namespace talvenor
