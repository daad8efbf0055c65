#pragma once
// Copying a text as plain text (the copy buttons of the pages and the menu).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

class MainQueue;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void copy(const std::string& text) = 0;
  // A password or key: marked so that clipboard managers do not keep it, and
  // taken off the clipboard after `kSecretLifetime` when it is still there.
  virtual void copySecret(const std::string& text) = 0;
  static constexpr std::chrono::seconds kSecretLifetime{60};
  // The plain text on the clipboard; none when it holds no text.
  virtual std::optional<std::string> text() const = 0;
};

// The desktop clipboard (the CLIPBOARD selection) through Qt. A secret's
// removal is scheduled on `queue`, else on a timer of the application.
class QtClipboard final : public Clipboard {
 public:
  explicit QtClipboard(MainQueue* queue = nullptr) : queue_(queue) {}
  void copy(const std::string& text) override;
  void copySecret(const std::string& text) override;
  std::optional<std::string> text() const override;
  // The program ends: a secret copied within its minute goes now, while it
  // is still there (a clipboard manager would otherwise take it over).
  static void clearSecretsNow();

 private:
  MainQueue* queue_;
};

// Remembers every copy.
class FakeClipboard final : public Clipboard {
 public:
  void copy(const std::string& text) override { copies.push_back(text); }
  void copySecret(const std::string& text) override {
    copies.push_back(text);
    secretCopies.push_back(text);
  }
  std::optional<std::string> text() const override {
    return copies.empty() ? std::nullopt : std::optional<std::string>(copies.back());
  }
  std::vector<std::string> copies;
  std::vector<std::string> secretCopies;
};

}  // namespace talvenor
