#pragma once
// What is handed to the text inserter: always plain text, and for
// applications that take formatted text an HTML and an RTF form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/dictation_result.h"
#include "pipeline/formatted_text.h"

namespace talvenor {

struct InsertionText {
  std::string plain;
  std::optional<std::string> html;
  std::optional<std::string> rtf;  // bytes; ASCII after escaping

  // Plain is the result's finalText unless it carries a document with a
  // heading; then the document's plain form (headings upper-cased for
  // plainUppercase), plus HTML and RTF for `rich` when not plainOnly
  // (Word's own HTML flavour for "com.microsoft.Word").
  static InsertionText make(const DictationResult& result, OutputFormat format, bool plainOnly,
                            const std::optional<std::string>& bundleID);

  // A paragraph's text split at blank lines ("\n\n") into chunks of lines;
  // chunks with nothing but spaces and tabs are dropped.
  static std::vector<std::vector<std::string>> paragraphChunks(std::string_view text);
  static std::string htmlEscape(std::string_view text);  // "&", "<", ">" only
  static std::string htmlBody(const std::vector<FormattedText::Block>& blocks, std::string_view paragraphOpenTag);
  static std::string wordHTML(const std::vector<FormattedText::Block>& blocks);
  static std::string rtfData(const std::vector<FormattedText::Block>& blocks);
  // Per UTF-16 unit: tab, "\", "{", "}" escaped, printable ASCII kept,
  // everything else "\u<signed 16-bit decimal>?".
  static std::string rtfEscape(std::string_view text);

  friend bool operator==(const InsertionText&, const InsertionText&) = default;
};

// The characters skipped at the end before the sentence-end test:
// " ' “ ” ‘ ’ » « ) ]
const std::vector<std::string>& sentenceClosers();
// Whether the text's last character, after trailing closers, is ".", "?",
// "!" or "…". Empty or closers only: false.
bool endsSentence(std::string_view text);

}  // namespace talvenor
