#pragma once
// A scripted text field and desktop for tests: the field's text changes as
// the test (or a script played on the main queue) says, and an observing
// caller is told of each change, as the accessibility bus tells it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "platform/text_fields/text_field_access.h"

namespace talvenor {

class FakeTextField final : public AccessibleTextField {
 public:
  explicit FakeTextField(std::optional<std::string> value = std::nullopt, std::optional<std::string> role = "text")
      : value(std::move(value)), roleName(std::move(role)) {}

  std::optional<std::string> value;  // none: the text cannot be read (the field is gone)
  std::optional<std::string> roleName;
  bool secure = false;
  bool canObserve = true;
  int reads = 0;  // how often the text was asked for, a password field's too

  // The user changes the text; an observer is told.
  void edit(std::optional<std::string> newValue);
  // Plays the edits on the queue, each `at` seconds from now.
  struct Step {
    double at;
    std::optional<std::string> value;
  };
  void script(MainQueue& queue, std::vector<Step> steps);
  bool observing() const { return static_cast<bool>(changed_); }

  std::optional<std::string> role() override { return roleName; }
  bool isSecure() override { return secure; }
  std::optional<std::string> text(std::size_t characterLimit) override;
  bool observeChanges(std::function<void()> changed) override;
  void stopObserving() override { changed_ = nullptr; }

 private:
  std::function<void()> changed_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

class FakeTextFieldAccess final : public TextFieldAccess {
 public:
  std::optional<TextFieldApplication> frontmost = TextFieldApplication{4242, "org.example.Editor", false};
  std::shared_ptr<FakeTextField> focused;  // none: nothing has the focus
  // What has the focus once accessibility was switched on; none leaves `focused`.
  std::shared_ptr<FakeTextField> focusedAfterEnable;
  bool enableSucceeds = true;
  std::vector<std::int32_t> enableRequests;  // the pids asked, in order
  int focusReads = 0;

  std::optional<TextFieldApplication> frontmostApplication() override { return frontmost; }
  // No application of the scripted desktop is asked anything.
  std::shared_ptr<AccessibleApplication> frontmostOnBus() override { return nullptr; }
  std::shared_ptr<AccessibleTextField> focusedElement() override {
    ++focusReads;
    return focused;
  }
  bool enableAccessibility(const TextFieldApplication& app) override {
    enableRequests.push_back(app.pid);
    if (enableSucceeds && focusedAfterEnable) focused = focusedAfterEnable;
    return enableSucceeds;
  }
};

}  // namespace talvenor
