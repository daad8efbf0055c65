#pragma once
// The operations of the prompt builder on the pipeline's `PromptBuilder`
// value (its three templates): the clean-up and command messages, laid out
// so that a request's long, settings-only beginning (`userPrefix`) can be
// cached by the local engine while only the transcript part changes; the
// language line; the user's own rules made safe for the context block; the
// cleaned text taken back out of a model's reply, or refused when its length
// does not fit the text that was given; and the prompt resources carried
// with the program.
//
// Pure functions of their arguments (and of the resource folder): no state,
// no logging; any thread.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/resources.h"
#include "pipeline/dictation/rule_passes.h"
#include "pipeline/engines.h"

namespace talvenor::Prompts {

// The resource `name`.md from the folder "prompts" of `bundle`, else from
// `bundle` itself; the empty text when missing or not UTF-8.
std::string loadTemplate(std::string_view name, const std::filesystem::path& bundle = resourceFolder());
// The templates "cleanup", "command" and "summary".
PromptBuilder load(const std::filesystem::path& bundle = resourceFolder());
// The specialty notes ("specialties.json", looked up like a template): one
// JSON object of texts, without its "comment" entry; empty when missing or
// not such an object.
std::map<std::string, std::string> loadSpecialties(const std::filesystem::path& bundle = resourceFolder());

// The user's own rules for a category, made one line without angle
// brackets, at most 300 characters; absent when nothing is left.
std::optional<std::string> sanitizeCustomStyle(const std::optional<std::string>& style);

// The English name of a language code ("de" -> "German"); the code itself
// when none is known.
std::string languageName(std::string_view code);

// The line about the transcript's language and the output's ("" when the
// transcript's language is unknown and nothing is to be translated).
std::string languageInstruction(const std::optional<std::string>& languageCode,
                                const std::optional<std::string>& outputLanguageCode, bool misheardEnglish);

// The dictionary's share of a clean-up prompt, in bytes of its terms: the
// local model's context (4,096 tokens) holds the instructions, the
// transcript and the reply together, and a quarter of it for the terms
// leaves room for a long dictation. Without the bound a large dictionary
// made every prompt longer than the context.
inline constexpr std::size_t kDictionaryShareBytes = 4096;
// How many of the terms, from the first, fit the share (joined by ", ").
std::size_t dictionaryTermsInShare(const std::vector<std::string>& terms,
                                   std::size_t shareBytes = kDictionaryShareBytes);

// The clean-up request as system text (the template), cacheable beginning
// (context block and language line, and "<transcript>" when the request can
// carry no terms) and the rest. The context block names the dictionary's
// terms in their order as far as the share allows.
PromptMessages cleanupMessages(const CleanupRequest& request, const std::string& cleanupTemplate);

// A spoken instruction applied to selected text.
PromptMessages commandMessages(const std::string& commandTemplate, const std::string& selectedText,
                               const std::string& instruction);

// The cleaned text of a model reply: reasoning and echoed tags removed,
// trailing blanks of each line and runs of blank lines tidied. Absent when
// nothing is left or the word count does not fit the reference (the text
// the model was given): more than twice its words plus 8, or, for a
// reference of 8 words or more, less than a quarter of them.
std::optional<std::string> extractCleanedText(std::string_view reply, std::string_view reference);

}  // namespace talvenor::Prompts
