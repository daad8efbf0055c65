#pragma once
// Global shortcuts matched on a stream of key events, where nothing can be
// grabbed (the kernel's input devices): a combination fires when its key goes
// down while exactly its modifiers are held. Other programs' shortcuts cannot
// be seen, so every combination registers, and the key still reaches the
// application in front.
#include <map>
#include <memory>
#include <set>

#include "platform/keys/key_source.h"
#include "platform/keys/shortcut_grabber.h"

namespace talvenor {

class StreamShortcuts final : public ShortcutGrabber {
 public:
  explicit StreamShortcuts(std::unique_ptr<KeySource> source);

  void setOnFired(Fired fired) override { fired_ = std::move(fired); }
  int grab(int id, const KeyChord& chord) override;
  void ungrabAll() override { chords_.clear(); }
  int fd() const override { return source_->fd(); }
  void dispatch() override { source_->dispatch(); }

  // The modifiers the held keys make.
  unsigned heldModifiers() const;

 private:
  void handle(const RawKeyEvent& event);

  std::unique_ptr<KeySource> source_;
  std::map<int, KeyChord> chords_;
  std::set<std::uint16_t> held_;
  Fired fired_;
};

}  // namespace talvenor
