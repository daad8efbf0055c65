#pragma once
// Waits of the end-to-end insertion tests. The back ends and the clipboards
// they serve run on the test's Qt event loop, so it turns while a test waits.
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>

#include "platform/insertion/target_program.h"

namespace talvenor::testing {

// The test program's application object, made on the first call.
QCoreApplication& application(const char* name);

// Turns the event loop until `until` holds, at most `limit`; whether it held.
bool spin(const std::function<bool()>& until, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The field's text once it is `expected`, else the last one read when
// `limit` passed ("<no answer>" when the program did not answer).
std::string fieldTextOnce(TargetProgram& target, const std::string& expected,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// The field's text once it is not empty (a paste is whole or nothing), else
// "" after `limit` ("<no answer>" when the program did not answer).
std::string fieldTextWhenFilled(TargetProgram& target, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace talvenor::testing
