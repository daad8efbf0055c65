#pragma once
// The text fields of other applications as the desktop's accessibility
// interface shows them: the application in front, its focused element, the
// element's text, and a notice when that text changes. Written without the
// types of any accessibility library; AT-SPI2 sits behind it, and a fake that
// plays a scripted field serves the tests.
//
// Main thread only. Every call to another application is bounded by a short
// time limit; a failure of any kind reads as "absent".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvenor {

struct TextFieldApplication {
  std::int32_t pid = 0;
  // What names the application in log lines; none when nothing does.
  std::optional<std::string> appId;
  bool isThisProgram = false;

  friend bool operator==(const TextFieldApplication&, const TextFieldApplication&) = default;
};

// One element of another application. Reads only this element.
class AccessibleTextField {
 public:
  virtual ~AccessibleTextField() = default;
  // The role by its accessibility name ("text", "entry", "password text").
  virtual std::optional<std::string> role() = 0;
  // A password field. Its text is never read.
  virtual bool isSecure() = 0;
  // The element's whole text; none when it has none, cannot be read, is a
  // password field, or plainly holds more than `characterLimit` characters.
  virtual std::optional<std::string> text(std::size_t characterLimit) = 0;
  // `changed` runs on the main thread after each change of this element's
  // text; it is told nothing about the change. False when the application
  // cannot be followed. A second call replaces the first.
  virtual bool observeChanges(std::function<void()> changed) = 0;
  virtual void stopObserving() = 0;
};

// An application on the accessibility bus, asked whether its main loop
// runs.
class AccessibleApplication {
 public:
  virtual ~AccessibleApplication() = default;
  enum class Answer {
    answered,     // the application's main loop answered
    silent,       // no answer within the limit: the loop is busy or hung
    unreachable,  // the application is gone, or cannot be asked
  };
  // Asks a question that the application's toolkit answers on its main
  // loop, never on a thread of its own: an answer means the loop ran after
  // the question went out. Never waits; `then` runs once, on the main
  // thread, after at most about `limitMs`.
  virtual void ask(int limitMs, std::function<void(Answer)> then) = 0;
};

class TextFieldAccess {
 public:
  virtual ~TextFieldAccess() = default;
  virtual std::optional<TextFieldApplication> frontmostApplication() = 0;
  // The application in front as the bus reaches it; none when the bus does
  // not show one (or it is this program).
  virtual std::shared_ptr<AccessibleApplication> frontmostOnBus() = 0;
  // The element that has the keyboard focus in the application in front.
  virtual std::shared_ptr<AccessibleTextField> focusedElement() = 0;
  // Asks the application to expose its accessibility tree; true when the
  // request was taken.
  virtual bool enableAccessibility(const TextFieldApplication& app) = 0;
};

}  // namespace talvenor
