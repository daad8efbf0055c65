#pragma once
// Written forms for dictating into editors and terminals: spoken casing
// commands, spoken shell commands and the code identifiers of a text.
// Pure functions, safe on any thread.
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

enum class CasingStyle { camel = 0, pascal = 1, snake = 2, kebab = 3, constant = 4 };

// The words (lower-cased first) joined in a casing style.
std::string joinInCasingStyle(const std::vector<std::string>& words, CasingStyle style);

// "camel case user id" -> "userId"; a connector word ends the words taken.
std::string applyCasingCommands(std::string_view text);

// Whether the first word of the text opens a shell command ("git", "ls", …).
bool looksLikeShellCommand(std::string_view text);

// A spoken shell command in shell syntax: spoken options, symbols and a
// quoted commit message.
std::string formatTerminalCommand(std::string_view text);

// The code identifiers of a text, without duplicates, in ascending order.
std::vector<std::string> codeIdentifiers(std::string_view text);

}  // namespace talvenor
