#pragma once
// An engine's or a file's error as the report writes it.
#include <exception>
#include <string>

namespace talvenor::eval {

// The error's own text: what() of a standard exception, else its localized
// sentence.
std::string errorText(const std::exception_ptr& error);

}  // namespace talvenor::eval
