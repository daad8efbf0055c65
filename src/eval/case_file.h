#pragma once
// The case files of the text-case evaluation: prepared transcripts with the
// text they should become and the checks they must pass.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packs/word_pack.h"

namespace talvenor::eval {

struct CaseFile {
  struct Case {
    std::optional<std::string> id;
    std::string transcript;
    std::string expected;
    std::optional<std::string> category;
    std::optional<std::string> variant;
    std::optional<std::string> errorClass;  // JSON key "class"
    std::optional<std::vector<std::string>> must;
    std::optional<std::string> selection;
    std::optional<std::int64_t> maxWords;
  };

  std::optional<std::vector<std::string>> vocabulary;
  std::optional<std::string> outputLanguage;
  std::optional<std::string> category;
  std::optional<std::string> errorClass;  // JSON key "class"
  std::optional<bool> packages;
  std::optional<std::vector<std::string>> dictionary;
  std::optional<std::string> language;
  std::vector<Case> cases;

  bool isVocabularyFile() const { return vocabulary.has_value(); }
};

// Strict decoding: a file that is not a JSON object, lacks "cases" or a
// case's "transcript" or "expected", or has a value of the wrong type
// anywhere is refused as a whole; `error` then names the place and the fault.
// Keys the format does not list are ignored; null counts as absent.
std::optional<CaseFile> decodeCaseFile(std::string_view bytes, std::string* error = nullptr);

// The name of a case file without its extension: the stem of labels and error classes.
std::string caseFileStem(const std::filesystem::path& path);

// The case's label: its "id", else the stem, "-" and its position from 1.
std::string caseLabel(const CaseFile::Case& c, const std::string& stem, std::size_t position);
// The case's category, else the file's, else "other".
std::string caseCategory(const CaseFile::Case& c, const CaseFile& file);
// The case's class, else the file's, else the stem.
std::string caseErrorClass(const CaseFile::Case& c, const CaseFile& file, const std::string& stem);
// British English exactly for the variant "uk".
bool isBritish(const CaseFile::Case& c);

// The coding pack of a vocabulary file: one entry per term, with the term's
// spoken form as its only misrecognition when it has one.
WordPack vocabularyPack(const std::vector<std::string>& terms,
                        const std::function<std::optional<std::string>(const std::string&)>& spokenForm);

// The case files named by the case path: the ".json" files of a folder in
// path order, or the path itself when it is not a folder.
std::vector<std::filesystem::path> caseFilesAt(const std::filesystem::path& path);

}  // namespace talvenor::eval
