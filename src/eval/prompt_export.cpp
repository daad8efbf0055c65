#include "eval/prompt_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/utf8.h"

namespace talvenor::eval {

std::string RecordingEngine::generate(const std::string& system, const std::string& userPrefix,
                                      const std::string& user, int) {
  std::lock_guard lock(mutex_);
  calls_.push_back({system, userPrefix + user});
  return {};
}

void RecordingEngine::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::pair<std::size_t, std::optional<RecordingEngine::Call>> RecordingEngine::recorded() const {
  std::lock_guard lock(mutex_);
  if (calls_.size() == 1) return {1, calls_.front()};
  return {calls_.size(), std::nullopt};
}

std::optional<std::string> chatRecordLine(const std::string& id, const RecordingEngine::Call& call,
                                          const std::string& expected) {
  for (const std::string* text : {&id, &call.system, &call.user, &expected}) {
    if (!isWellFormedUtf8(*text)) return std::nullopt;
  }
  Json messages = Json::array();
  messages.push_back({{"role", "system"}, {"content", call.system}});
  messages.push_back({{"role", "user"}, {"content", call.user}});
  messages.push_back({{"role", "assistant"}, {"content", expected}});
  const Json record = {{"id", id}, {"messages", messages}};
  JsonFormat format;
  format.sortedKeys = true;
  format.withoutEscapingSlashes = true;
  return encodeJson(record, format);
}

void ExportState::addCase(const std::string& id, const RecordingEngine& recorder, const std::string& expected) {
  const auto [count, call] = recorder.recorded();
  if (count == 0) {
    ++withoutCall;
  } else if (count > 1) {
    ++moreThanOneCall;
  } else if (auto line = chatRecordLine(id, *call, expected)) {
    lines.push_back(std::move(*line));
  } else {
    ++notSerializable;
  }
}

int writeExport(const std::string& path, const ExportState& state, ReportOutput& out) {
  std::string bytes;
  for (std::size_t i = 0; i < state.lines.size(); ++i) {
    if (i > 0) bytes += '\n';
    bytes += state.lines[i];
  }
  bytes += '\n';

  std::string error;
  bool written = false;
  const std::filesystem::path target(path);
  std::error_code ec;
  const std::filesystem::path folder = target.parent_path();
  if (path.empty()) {
    error = "cannot write an export file to an empty path";
  } else if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    // A mistyped folder is reported rather than created.
    error = "cannot write " + path + ": " + std::strerror(ENOENT);
  } else {
    written = writeFileAtomically(target, bytes, &error);
  }
  if (!written) {
    out.print("Export nicht geschrieben: " + error);
    return 1;
  }
  std::string line = "Exportiert: " + std::to_string(state.lines.size()) + " Fälle nach " + path;
  if (state.moreThanOneCall > 0) {
    line += ", " + std::to_string(state.moreThanOneCall) + " mit mehr als einem Modellaufruf ausgelassen";
  }
  if (state.withoutCall > 0) line += ", " + std::to_string(state.withoutCall) + " ohne Modellaufruf ausgelassen";
  if (state.notSerializable > 0) {
    line += ", " + std::to_string(state.notSerializable) + " nicht als UTF-8 darstellbar ausgelassen";
  }
  out.print(line);
  return 0;
}

}  // namespace talvenor::eval
