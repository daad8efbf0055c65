#include "input/text_inserter.h"

#include <algorithm>
#include <thread>

#include "core/base/first_result.h"
#include "core/base/localization.h"
#include "core/base/thread_start.h"
#include "core/base/utf8.h"

namespace talvenor {

namespace {

std::string repairedText(std::string_view text) {
  std::string out = wellFormedUtf8(text);
  if (out.find('\0') == std::string::npos) return out;
  std::string clean;
  clean.reserve(out.size() + 8);
  for (char c : out) {
    if (c == '\0') clean += "\xEF\xBF\xBD";
    else clean += c;
  }
  return clean;
}

}  // namespace

TextInserter::ClipboardSnapshot TextInserter::ClipboardSnapshot::capture(InsertionBackend& backend) {
  auto items = backend.readClipboard(CancellationToken());
  return ClipboardSnapshot{items.value_or(std::vector<ClipboardItem>{})};
}

void TextInserter::ClipboardSnapshot::restore(InsertionBackend& backend) const { backend.restoreClipboard(items); }

TextInserter::TextInserter(std::shared_ptr<InsertionBackend> backend, MainQueue& queue, Logger& log)
    : backend_(std::move(backend)), queue_(queue), log_(log) {}

std::string_view TextInserter::methodName(Method method) {
  switch (method) {
    case Method::paste: return "paste";
    case Method::remotePaste: return "remotePaste";
    case Method::remoteTyping: return "remoteTyping";
    case Method::layoutTyping: return "layoutTyping";
  }
  return "paste";
}

InsertionText TextInserter::repaired(const InsertionText& text) {
  InsertionText out;
  out.plain = repairedText(text.plain);
  if (text.html) out.html = repairedText(*text.html);
  if (text.rtf) out.rtf = repairedText(*text.rtf);
  return out;
}

ClipboardItem TextInserter::pasteboardItem(const InsertionText& text, bool markers) {
  ClipboardItem item;
  item.emplace(kPlainType, text.plain);
  if (text.html) item.emplace(kHtmlType, *text.html);
  if (text.rtf) item.emplace(kRtfType, *text.rtf);
  if (markers) item.emplace(kPasswordManagerHint, "secret");
  return item;
}

bool TextInserter::copy(const InsertionText& text, bool secret) {
  const bool taken = backend_->writeClipboard({pasteboardItem(repaired(text), secret)});
  // Outside an insert nothing else will tell the back end it is done.
  if (!busy()) backend_->endInsertion();
  if (taken) return true;
  log_.notice("copy: the clipboard did not take the text");
  return false;
}

void TextInserter::restore(const ClipboardSnapshot& snapshot) { snapshot.restore(*backend_); }

void TextInserter::enqueue(Job job) {
  pending_.push_back(std::move(job));
  if (!running_) startNext();
}

void TextInserter::startNext() {
  if (pending_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  Job job = std::move(pending_.front());
  pending_.pop_front();
  std::weak_ptr<bool> alive = alive_;
  auto once = std::make_shared<bool>(false);
  job([this, alive, once] {
    if (*once) return;
    *once = true;
    backend_->endInsertion();
    // The next job starts from the queue, not inside the one that ended.
    queue_.post([this, alive] {
      if (alive.lock()) startNext();
    });
  });
}

void TextInserter::exclusive(std::function<void(std::function<void()> finished)> job) { enqueue(std::move(job)); }

void TextInserter::insert(const InsertionText& text, Method method, bool restoreClipboard,
                          std::function<void()> onDelivered, std::function<void(Delivery)> done) {
  enqueue([this, text = repaired(text), method, restoreClipboard, onDelivered = std::move(onDelivered),
           done = std::move(done)](std::function<void()> finished) mutable {
    runInsert(std::move(text), method, restoreClipboard, std::move(onDelivered),
              [done = std::move(done), finished = std::move(finished)](Delivery delivery) {
                if (done) done(delivery);
                finished();
              });
  });
}

std::string TextInserter::noticeFor(Delivery delivery) {
  switch (delivery) {
    case Delivery::delivered: return {};
    case Delivery::onClipboard: return localized(kPasteYourselfNotice);
    case Delivery::notRead: return localized(kNotReadNotice);
    case Delivery::notPlaced: return localized(kNotPlacedNotice);
    case Delivery::notTyped: return localized(kNotTypedNotice);
    case Delivery::copiedOver: return localized(kCopiedOverNotice);
    case Delivery::cancelled: return localized(kCancelledNotice);
  }
  return {};
}

void TextInserter::leaveOnClipboard(const InsertionText& text, Delivery why, std::function<void(Delivery)> finished) {
  if (!backend_->writeClipboard({pasteboardItem(text, leftIsSecret())})) {
    log_.notice("insert: the clipboard did not take the text either");
    if (notice_) notice_(noticeFor(Delivery::notPlaced));
    finished(Delivery::notPlaced);
    return;
  }
  if (notice_) notice_(noticeFor(why));
  finished(why);
}

void TextInserter::runInsert(InsertionText text, Method method, bool restoreClipboard,
                             std::function<void()> onDelivered, std::function<void(Delivery)> finished) {
  log_.notice("insert method=%{public}s rich=%{bool,public}d", methodName(method), text.html.has_value());
  if (!backend_->canSendKeys()) {
    // Nothing may type here: the text waits on the clipboard, and the user
    // is told to paste it. Nothing is put back over it.
    if (!backend_->writeClipboard({pasteboardItem(text, leftIsSecret())})) {
      log_.notice("insert: this session lets no program send keys, and the clipboard did not take the text");
      if (notice_) notice_(localized(kNotPlacedNotice));
      finished(Delivery::notPlaced);
      return;
    }
    const std::string reason = backend_->keysRefusedReason();
    log_.notice("insert: this session lets no program send keys, the text is on the clipboard");
    if (!reason.empty()) log_.notice("insert: %{public}s", reason);
    if (notice_) notice_(localized(kPasteYourselfNotice) + (reason.empty() ? "" : ". " + localized(reason)));
    finished(Delivery::onClipboard);
    return;
  }

  // The user's keys go up first; only then does the clipboard get the text.
  // A copy the user makes meanwhile is theirs, and is never what our keys
  // paste. Keys still held at the end of the wait: the insert waits on
  // rather than leave the text on the clipboard in place of the user's.
  std::weak_ptr<bool> alive = alive_;
  untilKeysUp([this, alive, text = std::move(text), method, restoreClipboard, onDelivered = std::move(onDelivered),
               finished = std::move(finished)](bool cancelled) mutable {
    if (!alive.lock()) return;
    if (cancelled) {
      log_.notice("insert: cancelled while waiting for the keys, nothing sent");
      if (notice_) notice_(noticeFor(Delivery::cancelled));
      finished(Delivery::cancelled);
      return;
    }
    switch (method) {
      case Method::layoutTyping:
      case Method::remoteTyping: typeText(text, method, true, std::move(onDelivered), std::move(finished)); return;
      case Method::paste:
      case Method::remotePaste: break;
    }
    startPaste(text, method, restoreClipboard, std::move(onDelivered), std::move(finished), 1);
  });
}

void TextInserter::typeText(const InsertionText& text, Method method, bool clipboardIsOurs,
                            std::function<void()> onDelivered, std::function<void(Delivery)> finished) {
  std::weak_ptr<bool> alive = alive_;
  auto typed = [this, alive, text, clipboardIsOurs, onDelivered = std::move(onDelivered),
                finished = std::move(finished)]() mutable {
    if (!alive.lock()) return;
    if (!text.plain.empty() && !backend_->keysArrived()) {
      // The desktop refused or ended the key access: what arrived is unknown.
      if (!clipboardIsOurs) {
        log_.notice("insert: the desktop ended the key access while typing, the clipboard is left as it is");
        if (notice_) notice_(noticeFor(Delivery::notTyped));
        finished(Delivery::notTyped);
        return;
      }
      log_.notice("insert: the desktop ended the key access while typing, the text is on the clipboard");
      leaveOnClipboard(text, Delivery::onClipboard, std::move(finished));
      return;
    }
    if (onDelivered) onDelivered();
    finished(Delivery::delivered);
  };
  if (method == Method::layoutTyping) typeLayoutNow(text.plain, kKeyPause, kModifierPause, std::move(typed));
  else typeRemoteNow(text.plain, kKeyPause, kModifierPause, std::move(typed));
}

void TextInserter::startPaste(const InsertionText& text, Method method, bool restoreClipboard,
                              std::function<void()> onDelivered, std::function<void(Delivery)> finished,
                              int attempt) {
  if (!restoreClipboard) {
    pasteAfterSnapshot(text, method, false, std::nullopt, std::move(onDelivered), std::move(finished), attempt);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  capture(kSnapshotLimit, [this, alive, text, method, attempt, onDelivered = std::move(onDelivered),
                           finished = std::move(finished)](std::optional<ClipboardSnapshot> snapshot) {
    if (!alive.lock()) return;
    if (!snapshot) {
      // The user's clipboard (a large item, an owner that answers slowly)
      // would be lost under the dictation: it stays, and the text is typed,
      // which needs no clipboard. A remote desktop gets the keys it reads.
      const Method typing = method == Method::remotePaste ? Method::remoteTyping : Method::layoutTyping;
      log_.notice("insert: the clipboard could not be saved in time, it is left as it is and the text is typed");
      typeText(text, typing, false, onDelivered, finished);
      return;
    }
    pasteAfterSnapshot(text, method, true, std::move(snapshot), onDelivered, finished, attempt);
  });
}

void TextInserter::pasteAfterSnapshot(const InsertionText& text, Method method, bool restoreClipboard,
                                      std::optional<ClipboardSnapshot> snapshot, std::function<void()> onDelivered,
                                      std::function<void(Delivery)> finished, int attempt) {
  // A text that stays after the paste (nothing is put back, or the keys may
  // not arrive) is marked under professional secrecy as well.
  if (!backend_->writeClipboard({pasteboardItem(text, restoreClipboard || leftIsSecret())})) {
    // Ctrl+V now would paste whatever the clipboard still holds, possibly a
    // password. The clipboard is as it was: nothing to put back either.
    log_.notice("insert: the clipboard did not take the text, nothing was pasted");
    if (notice_) notice_(localized(kNotPlacedNotice));
    finished(Delivery::notPlaced);
    return;
  }
  const std::uint64_t written = backend_->clipboardChangeCount();
  const Seconds restoreDelay = method == Method::paste ? kRestoreAfterPaste : kRestoreAfterRemotePaste;
  std::weak_ptr<bool> alive = alive_;

  auto afterKeys = [this, alive, text, snapshot = std::move(snapshot), onDelivered, finished, written,
                    restoreDelay]() mutable {
    if (!alive.lock()) return;
    if (!backend_->keysArrived()) {
      // The desktop ended our access (the user stopped it, the screen
      // locked): the text may not have arrived. It stays on the clipboard
      // for the user, so nothing is put back over it.
      log_.notice("insert: the desktop ended the key access, the text is on the clipboard");
      if (notice_) notice_(localized(kPasteYourselfNotice));
      finished(Delivery::onClipboard);
      return;
    }
    if (onDelivered) onDelivered();
    if (!snapshot) {
      finished(Delivery::delivered);
      return;
    }
    auto restore = [this, snapshot = std::move(*snapshot), written] {
      // Someone copied meanwhile: their copy stays.
      if (backend_->clipboardChangeCount() == written) snapshot.restore(*backend_);
    };
    if (backend_->seesPasteRead()) {
      backend_->whenPasteRead(std::max(restoreDelay, kPasteReadLimit), [this, alive, restore, finished, written] {
        if (!alive.lock()) return;
        if (!backend_->pasteWasRead() && backend_->clipboardChangeCount() != written) {
          // Another program copied first: the application reads that copy
          // whatever we do, and it stays. The dictation did not arrive.
          log_.notice("insert: another program copied before the application read the paste, its copy stays");
          if (notice_) notice_(noticeFor(Delivery::copiedOver));
          finished(Delivery::copiedOver);
          return;
        }
        if (!backend_->pasteWasRead()) {
          // A busy application may still read the paste: the old clipboard
          // put back now would be what it pastes.
          log_.notice("insert: the application did not read the paste in time, the text stays on the clipboard");
          if (notice_) notice_(noticeFor(Delivery::notRead));
          finished(Delivery::notRead);
          return;
        }
        restore();
        finished(Delivery::delivered);
      });
      return;
    }
    queue_.postAfter(restoreDelay, [alive, restore, finished] {
      if (!alive.lock()) return;
      restore();
      finished(Delivery::delivered);
    });
  };

  // Just before the keys: a copy made since our write would be pasted in
  // place of the dictation. Start again, with that copy as the one to put back.
  auto sendKeys = [this, alive, text, method, restoreClipboard, onDelivered, finished, written, attempt,
                   afterKeys = std::move(afterKeys)]() mutable {
    if (!alive.lock()) return;
    if (backend_->clipboardChangeCount() != written) {
      if (attempt < kPasteAttempts) {
        log_.notice("insert: the clipboard changed before the keys, starting the paste again");
        startPaste(text, method, restoreClipboard, onDelivered, finished, attempt + 1);
        return;
      }
      log_.notice("insert: the clipboard kept changing before the keys, nothing was pasted");
      if (notice_) notice_(localized(kNotPlacedNotice));
      finished(Delivery::notPlaced);
      return;
    }
    auto layout = backend_->currentLayout();
    if (method == Method::paste) {
      const bool terminal = isTerminal_ && isTerminal_();
      backend_->play(localPasteScript(layout ? &*layout : nullptr, terminal), std::move(afterKeys));
    } else {
      backend_->play(remotePasteScript(layout ? &*layout : nullptr, kRemoteKeyStep), std::move(afterKeys));
    }
  };
  if (method == Method::paste) {
    sendKeys();
    return;
  }
  queue_.postAfter(kRemotePasteLeadIn, std::move(sendKeys));
}

void TextInserter::capture(Seconds limit, std::function<void(std::optional<ClipboardSnapshot>)> done) {
  readOnWorker(limit, "clipboard snapshot took too long, the old clipboard is not restored",
               "clipboard snapshot failed, the old clipboard is not restored",
               [done = std::move(done)](std::optional<std::vector<ClipboardItem>> items) {
                 if (!items) {
                   done(std::nullopt);
                   return;
                 }
                 done(ClipboardSnapshot{std::move(*items)});
               });
}

void TextInserter::read(Seconds limit, std::function<void(std::optional<std::vector<ClipboardItem>>)> done) {
  readOnWorker(limit, "clipboard read took too long", "clipboard read failed", std::move(done));
}

void TextInserter::readOnWorker(Seconds limit, const char* lateNotice, const char* failedNotice,
                                std::function<void(std::optional<std::vector<ClipboardItem>>)> done) {
  using Result = std::optional<std::vector<ClipboardItem>>;
  auto box = std::make_shared<FirstResult<Result>>();
  CancellationSource cancelRead;
  std::weak_ptr<bool> alive = alive_;
  // The worker may answer after the inserter is gone: it reaches only the
  // queue, and not even that once the program has ended.
  MainQueue* queue = &queue_;
  ++capturing_;
  box->wait([this, queue, alive, done = std::move(done)](const Result& result) {
    postFromDetachedWork(*queue, [this, alive, done, result] {
      if (!alive.lock()) return;
      --capturing_;
      done(result);
    });
  });
  Logger* log = &log_;
  auto onLimit = [box, cancelRead, log, lateNotice]() mutable {
    if (box->deliver(std::nullopt)) {
      log->notice(lateNotice);
      cancelRead.cancel();
    }
  };
  // Where the back end first opens its way to the clipboard, the limit
  // starts once that is open; the opening has a bound of its own.
  const bool opens = backend_->opensClipboardAccess();
  TaskHandle timer = queue_.postAfter(opens ? limit + kOpeningLimit : limit, onLimit);
  auto failed = [box, token = cancelRead.token(), timer, log, failedNotice]() mutable {
    if (!token.isCancelled() && box->deliver(std::nullopt)) {
      timer.cancel();
      log->notice(failedNotice);
    }
  };
  // Counted, so that the end of the program waits (bounded) for a read that
  // is still under way before it takes down the queue.
  startDetached(
      "clipboard read",
      [backend = backend_, box, token = cancelRead.token(), timer, failed, opens, queue, limit, onLimit]() mutable {
        if (opens) {
          backend->openClipboardAccess();
          postFromDetachedWork(*queue, [queue, limit, onLimit] { queue->postAfter(limit, onLimit); });
        }
        auto items = backend->readClipboard(token);
        if (!items) {
          failed();
          return;
        }
        if (box->deliver(std::move(*items))) timer.cancel();
      },
      [failed](const std::exception_ptr&) mutable { failed(); });
}

void TextInserter::whenKeysUp(std::function<void(bool released)> then) {
  if (!keysUpWait_) {
    then(true);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  keysUpWait_([alive, then = std::move(then)](bool released) {
    if (alive.lock()) then(released);
  });
}

void TextInserter::sendWhenKeysUp(std::function<void(std::function<void()> done)> send, std::function<void()> done) {
  whenKeysUp([this, send = std::move(send), done = std::move(done)](bool released) mutable {
    if (!released) {
      log_.notice("keys still held at the end of the wait, no key sent");
      if (done) done();
      return;
    }
    send(std::move(done));
  });
}

void TextInserter::untilKeysUp(std::function<void(bool cancelled)> then) {
  auto wait = std::make_shared<KeysWait>();
  wait->then = std::move(then);
  keysWaitRound(std::move(wait), false);
}

void TextInserter::keysWaitRound(std::shared_ptr<KeysWait> wait, bool told) {
  whenKeysUp([this, wait, told](bool released) {
    if (wait->over) return;
    if (released) {
      wait->over = true;
      if (keysWait_ == wait) keysWait_.reset();
      auto then = std::move(wait->then);
      then(false);
      return;
    }
    if (!told) {
      log_.notice("insert: keys still held at the end of the wait, waiting on for them");
      if (whileKeysHeld_) whileKeysHeld_();
    }
    keysWait_ = wait;
    keysWaitRound(wait, true);
  });
}

bool TextInserter::cancelWaitingForKeys() {
  if (!keysWait_ || keysWait_->over) return false;
  auto wait = std::move(keysWait_);
  keysWait_.reset();
  wait->over = true;
  auto then = std::move(wait->then);
  then(true);
  return true;
}

void TextInserter::playWhenKeysUp(KeyScript script, std::function<void()> done) {
  sendWhenKeysUp([this, script = std::move(script)](std::function<void()> then) { backend_->play(script, std::move(then)); },
                 std::move(done));
}

void TextInserter::remotePasteKeys(std::function<void()> done) {
  auto layout = backend_->currentLayout();
  playWhenKeysUp(remotePasteScript(layout ? &*layout : nullptr, kRemoteKeyStep), std::move(done));
}

void TextInserter::copyKeys(std::function<void()> done) {
  auto layout = backend_->currentLayout();
  playWhenKeysUp(copyScript(layout ? &*layout : nullptr), std::move(done));
}

void TextInserter::typeRemote(const std::string& text, Seconds keyPause, Seconds modifierPause,
                              std::function<void()> done) {
  sendWhenKeysUp([this, text, keyPause, modifierPause](
                     std::function<void()> then) { typeRemoteNow(text, keyPause, modifierPause, std::move(then)); },
                 std::move(done));
}

void TextInserter::typeLayout(const std::string& text, Seconds keyPause, Seconds modifierPause,
                           std::function<void()> done) {
  sendWhenKeysUp([this, text, keyPause, modifierPause](
                     std::function<void()> then) { typeLayoutNow(text, keyPause, modifierPause, std::move(then)); },
                 std::move(done));
}

void TextInserter::typeRemoteNow(const std::string& text, Seconds keyPause, Seconds modifierPause,
                                 std::function<void()> done) {
  if (text.empty()) {
    if (done) done();
    return;
  }
  auto layout = backend_->currentLayout();
  auto table = layout ? KeyboardLayout::keyTable(*layout) : std::nullopt;
  const bool german = layout && layout->layoutID == KeyboardLayout::kGermanLayoutID;
  // Never through a temporary keymap entry: a remote-desktop client reads
  // the key's position, not our keymap, and would type something else.
  auto typed = remoteTypingScript(text, table.value_or(KeyboardLayout::KeyTable{}), german,
                                  TypingPauses{keyPause, modifierPause}, false);
  for (int i = 0; i < typed.leftOut; ++i) log_.notice("remote typing: a character without a key was left out");
  backend_->play(std::move(typed.script), std::move(done));
}

void TextInserter::typeLayoutNow(const std::string& text, Seconds keyPause, Seconds modifierPause,
                              std::function<void()> done) {
  if (text.empty()) {
    if (done) done();
    return;
  }
  auto layout = backend_->currentLayout();
  auto table = layout ? KeyboardLayout::sequenceTable(*layout) : std::nullopt;
  auto option = layout ? KeyboardLayout::optionKeyCode(*layout) : std::nullopt;
  auto typed = layoutTypingScript(text, table.value_or(KeyboardLayout::SequenceTable{}),
                                  option.value_or(keycode::kRightAlt), TypingPauses{keyPause, modifierPause},
                                  backend_->canTypeWithoutKey());
  const int leftOut = typed.leftOut;
  Logger* log = &log_;
  backend_->play(std::move(typed.script), [done = std::move(done), leftOut, log] {
    if (leftOut > 0) log->notice("layout typing: %{public}ld characters without a key were left out", leftOut);
    if (done) done();
  });
}

}  // namespace talvenor
