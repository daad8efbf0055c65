#pragma once
// A dictation split under spoken headings: heading and paragraph blocks in
// spoken order, and how such a result is inserted.
#include <string>
#include <vector>

#include "core/types/settings_types.h"

namespace talvenor {

struct FormattedText {
  struct Block {
    enum class Kind { heading, paragraph };
    Kind kind = Kind::paragraph;
    std::string text;  // a paragraph may hold "\n" and blank lines

    static Block heading(std::string text) { return {Kind::heading, std::move(text)}; }
    static Block paragraph(std::string text) { return {Kind::paragraph, std::move(text)}; }
    bool isHeading() const { return kind == Kind::heading; }
    friend bool operator==(const Block&, const Block&) = default;
  };

  std::vector<Block> blocks;

  // ":" after each heading (the heading upper-cased when asked), a paragraph
  // that directly follows a heading on the next line, all other blocks one
  // blank line apart; empty paragraphs are dropped.
  std::string plainText(bool uppercaseHeadings) const;
  bool hasHeading() const;

  friend bool operator==(const FormattedText&, const FormattedText&) = default;
};

// The label of an output format (the type and its raw values are shared
// settings types): "Formatted", "Plain text", "Plain text, headings in capitals", localized.
std::string label(OutputFormat format);

}  // namespace talvenor
