#pragma once
// Small position-keeping helpers of the dictation rules, on top of the text
// module (src/text). Positions are byte offsets into UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::dictation_text {

// A lower-cased copy of a text that remembers, for every byte offset of the
// copy that starts a code point, the matching offset in the original.
class LoweredText {
 public:
  explicit LoweredText(std::string_view original);
  const std::string& lowered() const { return lowered_; }
  // Offset in the original for an offset of the lowered copy (at a code-point start).
  std::size_t original(std::size_t loweredOffset) const;

 private:
  std::string lowered_;
  std::vector<std::size_t> map_;  // lowered byte offset -> original byte offset
};

// The code point at `pos` (U+0000 past the end).
char32_t codePointAt(std::string_view text, std::size_t pos);
// Whether the code point at `pos` is a letter; false past the end.
bool letterAt(std::string_view text, std::size_t pos);
// Nonspacing, spacing and enclosing marks (\p{M}).
bool isCombiningMark(char32_t cp);
// Punctuation (\p{P}).
bool isPunctuation(char32_t cp);
// The code points of the general category P removed at both ends.
std::string_view trimPunctuation(std::string_view text);

// Spaces and tabs removed at both ends (line feeds stay).
std::string_view trimSpaces(std::string_view text);
// Cut at the space character only, empty pieces dropped.
std::vector<std::string_view> splitSingleSpaces(std::string_view text);
// Cut at "\n", empty pieces kept.
std::vector<std::string_view> splitLines(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace talvenor::dictation_text
