#include "eval/case_file.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "eval/text_compare.h"

namespace talvenor::eval {

namespace {

using nlohmann::json;

struct Refusal {
  std::string reason;
};

std::string typeName(const json& value) {
  if (value.is_number_integer()) return "an integer";
  if (value.is_number_float()) return "a number with a fraction";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "true or false";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

[[noreturn]] void wrongType(const std::string& where, const char* wanted, const json& found) {
  throw Refusal{where + ": expected " + wanted + ", found " + typeName(found)};
}

// The member, or nothing when it is absent or null.
const json* optionalMember(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optionalText(const json& object, const char* key, const std::string& where) {
  const json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(where + key, "a string", *value);
  return value->get<std::string>();
}

std::string requiredText(const json& object, const char* key, const std::string& where) {
  auto value = optionalText(object, key, where);
  if (!value) throw Refusal{where + key + ": missing"};
  return *value;
}

std::optional<std::vector<std::string>> optionalTexts(const json& object, const char* key,
                                                      const std::string& where) {
  const json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) wrongType(where + key, "an array of strings", *value);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    if (!item.is_string()) wrongType(where + key + "[" + std::to_string(i) + "]", "a string", item);
    out.push_back(item.get<std::string>());
  }
  return out;
}

CaseFile::Case decodeCase(const json& value, std::size_t index) {
  const std::string where = "cases[" + std::to_string(index) + "].";
  if (!value.is_object()) wrongType("cases[" + std::to_string(index) + "]", "an object", value);
  CaseFile::Case c;
  c.id = optionalText(value, "id", where);
  c.transcript = requiredText(value, "transcript", where);
  c.expected = requiredText(value, "expected", where);
  c.category = optionalText(value, "category", where);
  c.variant = optionalText(value, "variant", where);
  c.errorClass = optionalText(value, "class", where);
  c.must = optionalTexts(value, "must", where);
  c.selection = optionalText(value, "selection", where);
  if (const json* limit = optionalMember(value, "maxWords")) {
    if (!limit->is_number_integer()) wrongType(where + "maxWords", "an integer", *limit);
    if (limit->is_number_unsigned() && limit->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw Refusal{where + "maxWords: too large"};
    }
    c.maxWords = limit->get<std::int64_t>();
  }
  return c;
}

}  // namespace

std::optional<CaseFile> decodeCaseFile(std::string_view bytes, std::string* error) {
  try {
    json value;
    try {
      value = json::parse(bytes);
    } catch (const json::parse_error& e) {
      throw Refusal{std::string("not valid JSON (") + e.what() + ")"};
    }
    if (!value.is_object()) wrongType("the file", "a JSON object", value);
    CaseFile file;
    file.vocabulary = optionalTexts(value, "vocabulary", "");
    file.outputLanguage = optionalText(value, "outputLanguage", "");
    file.category = optionalText(value, "category", "");
    file.errorClass = optionalText(value, "class", "");
    if (const json* packages = optionalMember(value, "packages")) {
      if (!packages->is_boolean()) wrongType("packages", "true or false", *packages);
      file.packages = packages->get<bool>();
    }
    file.dictionary = optionalTexts(value, "dictionary", "");
    file.language = optionalText(value, "language", "");
    const json* cases = optionalMember(value, "cases");
    if (!cases) throw Refusal{"cases: missing"};
    if (!cases->is_array()) wrongType("cases", "an array of case objects", *cases);
    for (std::size_t i = 0; i < cases->size(); ++i) file.cases.push_back(decodeCase((*cases)[i], i));
    return file;
  } catch (const Refusal& refusal) {
    if (error) *error = refusal.reason;
    return std::nullopt;
  }
}

std::string caseFileStem(const std::filesystem::path& path) { return path.stem().string(); }

std::string caseLabel(const CaseFile::Case& c, const std::string& stem, std::size_t position) {
  if (c.id) return *c.id;
  return stem + "-" + std::to_string(position);
}

std::string caseCategory(const CaseFile::Case& c, const CaseFile& file) {
  if (c.category) return *c.category;
  if (file.category) return *file.category;
  return "other";
}

std::string caseErrorClass(const CaseFile::Case& c, const CaseFile& file, const std::string& stem) {
  if (c.errorClass) return *c.errorClass;
  if (file.errorClass) return *file.errorClass;
  return stem;
}

bool isBritish(const CaseFile::Case& c) { return c.variant == std::optional<std::string>("uk"); }

WordPack vocabularyPack(const std::vector<std::string>& terms,
                        const std::function<std::optional<std::string>(const std::string&)>& spokenForm) {
  WordPack pack;
  pack.id = "project";
  pack.package = "coding";
  pack.name = {{"en", "eval"}};
  pack.version = 1;
  pack.language = "en";
  for (const std::string& term : terms) {
    WordPack::Entry entry{term, std::nullopt};
    if (spokenForm) {
      if (auto spoken = spokenForm(term)) entry.aliases = std::vector<std::string>{*spoken};
    }
    pack.entries.push_back(std::move(entry));
  }
  return pack;
}

std::vector<std::filesystem::path> caseFilesAt(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return jsonFilesIn(path);
  return {path};
}

}  // namespace talvenor::eval
