#pragma once
// The guide's chapter format: a small Markdown dialect with placeholders
// ("{{key}}"), platform sections, tips, tables, example cards, pictures and
// practice fields. Everything here is a pure function of its arguments and
// may run on any thread.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvenor {

// One run of inline-styled text. `link` is the link target as written, empty
// when the run is not a link.
struct StyledRun {
  enum Attribute : unsigned { emphasis = 1, strong = 2, code = 4, strikethrough = 8 };
  std::string text;
  unsigned attributes = 0;
  std::string link;

  bool has(Attribute a) const { return (attributes & a) != 0; }
  bool operator==(const StyledRun&) const = default;
};

// Text with inline attributes; neighbouring runs with the same attributes
// and link are merged, so equal texts compare equal.
using StyledText = std::vector<StyledRun>;

std::string plainText(const StyledText& text);
// A styled text of one run without attributes ("" gives no runs).
StyledText unstyled(std::string text);

using PlaceholderValues = std::map<std::string, std::string, std::less<>>;

namespace help_blocks {
struct Heading {
  int level = 1;
  std::string text;
  bool operator==(const Heading&) const = default;
};
struct Paragraph {
  StyledText text;
  bool operator==(const Paragraph&) const = default;
};
struct Bullets {
  std::vector<StyledText> items;
  bool operator==(const Bullets&) const = default;
};
struct Numbered {
  std::vector<StyledText> items;
  bool operator==(const Numbered&) const = default;
};
struct Tip {
  StyledText text;
  bool operator==(const Tip&) const = default;
};
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Table&) const = default;
};
struct Example {
  std::string said;
  std::string written;
  bool operator==(const Example&) const = default;
};
struct Image {
  std::string file;
  std::string alt;
  bool operator==(const Image&) const = default;
};
struct TryIt {
  bool operator==(const TryIt&) const = default;
};
}  // namespace help_blocks

using HelpBlock = std::variant<help_blocks::Heading, help_blocks::Paragraph, help_blocks::Bullets,
                               help_blocks::Numbered, help_blocks::Tip, help_blocks::Table, help_blocks::Example,
                               help_blocks::Image, help_blocks::TryIt>;

struct HelpDocument {
  std::string title;
  std::vector<HelpBlock> blocks;
  bool operator==(const HelpDocument&) const = default;

  // The sections kept by the program ("linux") and the other known one.
  static constexpr std::string_view kPlatforms[] = {"linux", "windows"};
  static constexpr std::string_view kOwnPlatform = "linux";

  static HelpDocument parse(std::string_view text, std::string_view platform, const PlaceholderValues& values);
  static std::string fillPlaceholders(std::string_view text, const PlaceholderValues& values);
  static StyledText inlineMarkdown(std::string_view text);

  // The lines with the sections of other platforms dropped; each section's
  // fence lines become empty lines.
  static std::vector<std::string> filterPlatformSections(std::vector<std::string> lines, std::string_view platform);
};

// Trimming of guide lines: the tab and every Unicode space separator (not
// line breaks).
std::string_view trimmedGuideLine(std::string_view line);

// True for an image file name the guide may open: not empty, no folder, not
// "." or "..".
bool isUsableImageName(std::string_view file);

}  // namespace talvenor
