#pragma once
// Test doubles of the key source and the shortcut grabber. The test moves the
// keys; like the real parts they report only to a sink that is set, keep
// Escape only while grabbed and refuse combinations that another program holds.
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/keys/key_source.h"
#include "platform/keys/shortcut_grabber.h"

namespace talvenor {

class FakeKeySource final : public KeySource {
 public:
  // What the test can see and do after the monitor owns the source.
  struct Probe {
    bool alive = true;
    bool escapeGrabbed = false;
    int escapeGrabChanges = 0;
    // Per Escape event fed: whether the application in front was spared it.
    std::vector<bool> escapeSwallowed;
    Sink sink;

    // A key moves. As with an X server, an Escape press that a grab took
    // keeps its repeats and its release with this program, even when the
    // grab ends meanwhile.
    void feed(const RawKeyEvent& event) {
      if (event.code == kEscape) {
        escapeSwallowed.push_back(escapeGrabbed || escapeHeldInGrab);
        if (event.action == RawKeyEvent::Action::press && escapeGrabbed) escapeHeldInGrab = true;
        if (event.action == RawKeyEvent::Action::release) escapeHeldInGrab = false;
      }
      if (sink) sink(event);
    }

   private:
    static constexpr std::uint16_t kEscape = 1;  // KEY_ESC
    bool escapeHeldInGrab = false;
  };

  explicit FakeKeySource(std::shared_ptr<Probe> probe, bool canSwallow = true)
      : probe_(std::move(probe)), canSwallow_(canSwallow) {}
  ~FakeKeySource() override {
    probe_->alive = false;
    probe_->sink = nullptr;
    probe_->escapeGrabbed = false;
  }

  std::string_view kind() const override { return "fake"; }
  void setSink(Sink sink) override { probe_->sink = std::move(sink); }
  int fd() const override { return -1; }
  void dispatch() override {}
  bool canSwallowEscape() const override { return canSwallow_; }
  void setEscapeGrabbed(bool grabbed) override {
    if (!canSwallow_ || grabbed == probe_->escapeGrabbed) return;
    probe_->escapeGrabbed = grabbed;
    ++probe_->escapeGrabChanges;
  }
  bool escapeGrabbed() const override { return probe_->escapeGrabbed; }

 private:
  std::shared_ptr<Probe> probe_;
  bool canSwallow_;
};

class FakeShortcutGrabber final : public ShortcutGrabber {
 public:
  struct Probe {
    std::map<int, KeyChord> grabbed;
    std::set<std::pair<std::uint16_t, unsigned>> takenElsewhere;  // code and modifiers
    std::vector<std::pair<int, KeyChord>> attempts;
    Fired fired;

    // The user presses a combination: reported when it is registered.
    void press(const KeyChord& chord) const {
      for (const auto& [id, c] : grabbed)
        if (c.code == chord.code && c.modifiers == chord.modifiers && fired) fired(id);
    }
  };

  explicit FakeShortcutGrabber(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  void setOnFired(Fired fired) override { probe_->fired = std::move(fired); }
  int grab(int id, const KeyChord& chord) override {
    probe_->attempts.emplace_back(id, chord);
    if (chord.code == 0) return kGrabNoSuchKey;
    if (probe_->takenElsewhere.contains({chord.code, chord.modifiers})) return kGrabTaken;
    probe_->grabbed[id] = chord;
    return kGrabOk;
  }
  void ungrabAll() override { probe_->grabbed.clear(); }
  int fd() const override { return -1; }
  void dispatch() override {}

 private:
  std::shared_ptr<Probe> probe_;
};

}  // namespace talvenor
