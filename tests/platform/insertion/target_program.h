#pragma once
// Starts the text-field program and talks to it over its standard input and
// output. Stops it when it goes.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvenor::testing {

class TargetProgram {
 public:
  // `env` entries ("NAME=value") replace or add to this process's environment.
  TargetProgram(const std::string& path, const std::vector<std::string>& env = {});
  ~TargetProgram();
  TargetProgram(const TargetProgram&) = delete;
  TargetProgram& operator=(const TargetProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the line "ready".
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The field's text; none when the program does not answer.
  std::optional<std::string> text();
  bool clear();
  // The GTK3 field only: copies `text` to the clipboard as GTK3 does, and
  // stays its owner; blocks its main loop for `ms` when the next paste comes.
  bool copyToClipboard(const std::string& text);
  bool slowNextPaste(int ms);
  // The GTK3 field only: the next paste asks for the clipboard, then blocks
  // its main loop for `ms` before it reads the answer.
  bool stallAfterNextPasteAsks(int ms);
  // The accessibility tests' field only: its main loop stops until release().
  bool hold();
  bool release();

 private:
  bool send(const std::string& line);
  bool askOk(const std::string& line);
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace talvenor::testing
