#pragma once
// Text fields of other applications on the desktop's accessibility bus
// (AT-SPI2). The application in front is the one whose window the bus
// reports active, unless the program hands in a source of its own; its
// focused element is looked up in that window. Changes of a field are
// followed through the bus's text-changed events of that one application,
// of which only those of the watched element are passed on, unread.
//
// Main thread only: the events arrive through the GLib main context, which
// the Qt event loop runs. Every call to another application waits at most
// 0.25 s.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text_fields/text_field_access.h"

namespace talvenor {

class AtspiTextFields final : public TextFieldAccess {
 public:
  using FrontmostSource = std::function<std::optional<TextFieldApplication>()>;

  explicit AtspiTextFields(FrontmostSource frontmost = {});
  ~AtspiTextFields() override;
  AtspiTextFields(const AtspiTextFields&) = delete;
  AtspiTextFields& operator=(const AtspiTextFields&) = delete;

  // False when no accessibility bus answered; everything then reads as
  // absent. The bus is first reached here, not when the object is made.
  bool available();

  // The applications with an active window, in the bus's order; the first
  // is the one in front when no source was given. (Only test sessions with
  // several X servers have more than one.)
  std::vector<TextFieldApplication> activeApplications();

  std::optional<TextFieldApplication> frontmostApplication() override;
  std::shared_ptr<AccessibleTextField> focusedElement() override;
  // The application's root element answers the questions: no search for
  // the focused element, which in a large application takes long.
  std::shared_ptr<AccessibleApplication> frontmostOnBus() override;
  // Sets the bus's "IsEnabled" status, which toolkits follow by exposing
  // their trees: on Linux a request to every application, not one.
  bool enableAccessibility(const TextFieldApplication& app) override;

 private:
  FrontmostSource frontmost_;
};

}  // namespace talvenor
