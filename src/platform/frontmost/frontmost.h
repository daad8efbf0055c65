#pragma once
// The application in front and what the user selected in it, as the desktop
// tells them: the application with its desktop id and process, the title of
// its focused window, and the focused element of its accessibility tree.
// Written without the types of any window system; X11 and Wayland sit
// behind it, and a fake serves the tests.
//
// Every call to another application is bounded by a short time limit; a
// failure of any kind reads as "absent", never as an error.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace talvenor {

struct FrontmostApplication {
  // The desktop-file id ("org.gnome.TextEditor") where one is found, else the
  // window class; none when the window tells neither.
  std::optional<std::string> appId;
  std::string name;        // for display; empty when the window has none
  std::int32_t pid = 0;    // 0 when unknown
  bool isThisProgram = false;

  friend bool operator==(const FrontmostApplication&, const FrontmostApplication&) = default;
};

// One element of another application's accessibility tree.
class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  // The role by its accessibility name ("text", "push button", "document web").
  virtual std::optional<std::string> role() = 0;
  // The text selected in this element; none when it has no text or no selection.
  virtual std::optional<std::string> selectedText() = 0;
  // The element offers a text caret or selection range (an editable or
  // selectable text).
  virtual bool hasTextRange() = 0;
  virtual std::shared_ptr<AccessibleElement> parent() = 0;
};

// The focused element of the application in front. `noFocus` tells "the
// application answered: nothing has the focus" apart from a failed query.
struct FocusedElement {
  std::shared_ptr<AccessibleElement> element;
  bool noFocus = false;
};

class FrontmostFacility {
 public:
  virtual ~FrontmostFacility() = default;
  virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
  // The title of the application's focused window.
  virtual std::optional<std::string> windowTitle(const FrontmostApplication& app) = 0;
  // Where the document of the application's focused window lives, as the
  // window tells it over accessibility: a URL ("file:///…") or a path. Most
  // editors tell none; a facility that cannot ask answers none.
  virtual std::optional<std::string> documentLocation(const FrontmostApplication&) { return std::nullopt; }
  virtual FocusedElement focusedElement() = 0;
  // Asks the application to expose its accessibility tree; true when the
  // request was made.
  virtual bool enableAccessibility(const FrontmostApplication& app) = 0;
};

}  // namespace talvenor
