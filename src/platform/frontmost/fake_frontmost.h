#pragma once
// The desktop as a test scripts it: the application in front, its window
// title, and a focused element with its ancestors. Counts what it is asked.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontmost/frontmost.h"

namespace talvenor {

class FakeElement final : public AccessibleElement {
 public:
  FakeElement(std::optional<std::string> role, std::optional<std::string> selection = std::nullopt,
              std::shared_ptr<FakeElement> parent = nullptr)
      : roleValue(std::move(role)), selection(std::move(selection)), parentElement(std::move(parent)) {}

  std::optional<std::string> role() override {
    ++roleReads;
    return roleValue;
  }
  std::optional<std::string> selectedText() override {
    ++selectionReads;
    return selection;
  }
  bool hasTextRange() override { return textRange; }
  std::shared_ptr<AccessibleElement> parent() override { return parentElement; }

  std::optional<std::string> roleValue;
  std::optional<std::string> selection;
  std::shared_ptr<FakeElement> parentElement;
  bool textRange = false;
  int roleReads = 0;
  int selectionReads = 0;
};

class FakeFrontmost final : public FrontmostFacility {
 public:
  std::optional<FrontmostApplication> frontmostApplication() override { return app; }
  std::optional<std::string> windowTitle(const FrontmostApplication&) override {
    ++titleReads;
    return title;
  }
  std::optional<std::string> documentLocation(const FrontmostApplication&) override { return document; }
  FocusedElement focusedElement() override {
    ++focusReads;
    return focus;
  }
  bool enableAccessibility(const FrontmostApplication& a) override {
    enableRequests.push_back(a.pid);
    if (!enableSucceeds) return false;
    if (focusAfterEnable) focus = *focusAfterEnable;
    return true;
  }

  // Puts an ordinary application in front.
  void front(std::optional<std::string> appId, std::string name, std::int32_t pid = 4242) {
    app = FrontmostApplication{std::move(appId), std::move(name), pid, false};
  }
  // Focuses an element with the given role and selection.
  std::shared_ptr<FakeElement> focusOn(std::optional<std::string> role, std::optional<std::string> selection,
                                       std::shared_ptr<FakeElement> parent = nullptr) {
    auto e = std::make_shared<FakeElement>(std::move(role), std::move(selection), std::move(parent));
    focus = FocusedElement{e, false};
    return e;
  }

  std::optional<FrontmostApplication> app;
  std::optional<std::string> title;
  std::optional<std::string> document;
  FocusedElement focus;
  std::optional<FocusedElement> focusAfterEnable;  // what the focus becomes once accessibility is on
  bool enableSucceeds = true;
  std::vector<std::int32_t> enableRequests;
  int titleReads = 0;
  int focusReads = 0;
};

}  // namespace talvenor
