#include "pipeline/insertion_text.h"

#include <algorithm>
#include <set>

#include "text/text.h"

namespace talvenor {

namespace {

const std::set<std::string, std::less<>>& wordTargets() {
  static const std::set<std::string, std::less<>> targets = {"com.microsoft.Word"};
  return targets;
}

std::vector<std::string_view> splitOn(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t hit = s.find(separator); hit != std::string_view::npos; hit = s.find(separator, start)) {
    parts.push_back(s.substr(start, hit - start));
    start = hit + separator.size();
  }
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

InsertionText InsertionText::make(const DictationResult& result, OutputFormat format, bool plainOnly,
                                  const std::optional<std::string>& bundleID) {
  if (!result.document || !result.document->hasHeading()) return {result.finalText, std::nullopt, std::nullopt};
  const FormattedText& document = *result.document;
  InsertionText out{document.plainText(format == OutputFormat::plainUppercase), std::nullopt, std::nullopt};
  if (format != OutputFormat::rich || plainOnly) return out;
  if (wordTargets().contains(bundleID.value_or(""))) {
    out.html = wordHTML(document.blocks);
  } else {
    out.html = "<meta charset=\"utf-8\">" + htmlBody(document.blocks, "<p>");
  }
  out.rtf = rtfData(document.blocks);
  return out;
}

std::vector<std::vector<std::string>> InsertionText::paragraphChunks(std::string_view text) {
  std::vector<std::vector<std::string>> chunks;
  for (const std::string_view part : splitOn(text, "\n\n")) {
    std::vector<std::string> lines;
    std::string joined;
    for (const std::string_view line : splitOn(part, "\n")) {
      lines.emplace_back(line);
      joined += line;
    }
    if (joined.find_first_not_of(" \t") == std::string::npos) continue;
    chunks.push_back(std::move(lines));
  }
  return chunks;
}

std::string InsertionText::htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string InsertionText::htmlBody(const std::vector<FormattedText::Block>& blocks, std::string_view open) {
  std::string out;
  for (const auto& block : blocks) {
    if (block.isHeading()) {
      out.append(open).append("<b>").append(htmlEscape(block.text)).append("</b></p>");
      continue;
    }
    for (const auto& lines : paragraphChunks(block.text)) {
      out.append(open);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "<br>";
        out += htmlEscape(lines[i]);
      }
      out += "</p>";
    }
  }
  return out;
}

std::string InsertionText::wordHTML(const std::vector<FormattedText::Block>& blocks) {
  std::string out =
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:w=\"urn:schemas-microsoft-com:office:word\"><head>"
      "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">";
  out += "<meta name=ProgId content=Word.Document><style>";
  out +=
      "p.MsoNormal{mso-style-parent:\"\";margin:0cm;margin-bottom:8.0pt;font-family:\"Aptos\",sans-serif;"
      "mso-ascii-font-family:Aptos;mso-ascii-theme-font:minor-latin;mso-fareast-theme-font:minor-latin;"
      "mso-hansi-font-family:Aptos;mso-hansi-theme-font:minor-latin;mso-bidi-theme-font:minor-bidi;}";
  out += "</style></head><body><!--StartFragment-->";
  out += htmlBody(blocks, "<p class=MsoNormal>");
  out += "<!--EndFragment--></body></html>";
  return out;
}

std::string InsertionText::rtfEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto escapeUnit = [&](uint16_t unit) {
    switch (unit) {
      case 9: out += "\\tab "; return;
      case '\\': out += "\\\\"; return;
      case '{': out += "\\{"; return;
      case '}': out += "\\}"; return;
      default: break;
    }
    if (unit >= 32 && unit <= 126) {
      out.push_back(static_cast<char>(unit));
      return;
    }
    out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = text::nextCodePoint(text, pos);
    if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      escapeUnit(static_cast<uint16_t>(0xD800 + (v >> 10)));
      escapeUnit(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      escapeUnit(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::string InsertionText::rtfData(const std::vector<FormattedText::Block>& blocks) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1 ";
  for (const auto& block : blocks) {
    if (block.isHeading()) {
      out.append("{\\b ").append(rtfEscape(block.text)).append("}\\par ");
      continue;
    }
    for (const auto& lines : paragraphChunks(block.text)) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\\line ";
        out += rtfEscape(lines[i]);
      }
      out += "\\par ";
    }
  }
  out += "}";
  return out;
}

const std::vector<std::string>& sentenceClosers() {
  static const std::vector<std::string> closers = {"\"", "'", "\u201C", "\u201D", "\u2018",
                                                   "\u2019", "\u00BB", "\u00AB", ")", "]"};
  return closers;
}

bool endsSentence(std::string_view text) {
  static const std::vector<std::string> ends = {".", "?", "!", "\u2026"};
  const auto characters = text::graphemes(text);
  const auto& closers = sentenceClosers();
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
    if (std::find(closers.begin(), closers.end(), *it) != closers.end()) continue;
    return std::find(ends.begin(), ends.end(), *it) != ends.end();
  }
  return false;
}

}  // namespace talvenor
