#include "eval/text_compare.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/base/json_io.h"
#include "text/text_keys.h"
#include "text/text.h"

namespace talvenor::eval {

std::vector<std::string> wordTokens(std::string_view input) {
  const std::string lower = text::lowercased(input);
  std::vector<std::string> words;
  std::string current;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(lower, pos);
    if (packs::isAlphanumeric(cp)) {
      current.append(lower, start, pos - start);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

double wordSimilarity(std::string_view result, std::string_view expected) {
  // Canonically equivalent spellings of a word count as the same word.
  auto normalized = [](std::string_view textIn) {
    std::vector<std::string> words = wordTokens(textIn);
    for (auto& word : words) word = text::nfc(word);
    return words;
  };
  const std::vector<std::string> a = normalized(result);
  const std::vector<std::string> b = normalized(expected);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n == 0 && m == 0) return 1.0;
  std::vector<std::size_t> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) row[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t above = row[j];
      const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({row[j - 1] + 1, above + 1, substitution});
      diagonal = above;
    }
  }
  const double distance = static_cast<double>(row[m]);
  return 1.0 - distance / static_cast<double>(std::max(n, m));
}

std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  return entries;
}

bool isAudioFileName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension = text::lowercased(extension.substr(1));
  // What the converter reads (WAV, AIFF, FLAC, Ogg) and M4A, which is listed
  // so that such a recording is reported instead of passed over unseen.
  return extension == "wav" || extension == "aiff" || extension == "flac" || extension == "ogg" ||
         extension == "m4a";
}

std::vector<std::filesystem::path> audioFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> out;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(out), isAudioFileName);
  return out;
}

std::vector<std::filesystem::path> caseFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> out;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(out),
               [](const std::filesystem::path& path) { return path.extension() == ".json"; });
  return out;
}

std::vector<std::filesystem::path> audioFilesIn(const std::filesystem::path& folder) {
  auto files = audioFiles(folderEntries(folder));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  return files;
}

std::vector<std::filesystem::path> jsonFilesIn(const std::filesystem::path& folder) {
  auto files = caseFiles(folderEntries(folder));
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.string() < b.string(); });
  return files;
}

std::vector<WordPack> loadPacks(const std::optional<std::string>& folder) {
  std::vector<WordPack> packs;
  if (!folder) return packs;
  for (const auto& file : jsonFilesIn(*folder)) {
    const auto bytes = readWholeFile(file);
    if (!bytes) continue;
    const auto value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) continue;
    if (auto pack = wordPackFromJson(value)) packs.push_back(std::move(*pack));
  }
  return packs;
}

}  // namespace talvenor::eval
