#include "pipeline/formatted_text.h"

#include <algorithm>

#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor {

std::string FormattedText::plainText(bool uppercaseHeadings) const {
  std::vector<std::string> pieces;
  bool afterHeading = false;
  for (const Block& block : blocks) {
    if (block.isHeading()) {
      pieces.push_back((uppercaseHeadings ? text::uppercased(block.text) : block.text) + ":");
      afterHeading = true;
    } else if (!block.text.empty()) {
      if (afterHeading) {
        pieces.back() += "\n" + block.text;
      } else {
        pieces.push_back(block.text);
      }
      afterHeading = false;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += pieces[i];
  }
  return out;
}

bool FormattedText::hasHeading() const {
  return std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.isHeading(); });
}

std::string label(OutputFormat format) {
  switch (format) {
    case OutputFormat::plain: return localized("Plain text");
    case OutputFormat::plainUppercase: return localized("Plain text, headings in capitals");
    case OutputFormat::rich: break;
  }
  return localized("Formatted");
}

}  // namespace talvenor
