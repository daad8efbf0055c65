/*
 * Picks and runs the insertion back end for a KWin session, including the steps that get fake
 * input granted. openKwinBackend opens the clipboard and the keyboard from the probed offer and,
 * when the keyboard is refused, writes a desktop entry for this executable. With a clipboard and a
 * keyboard, or a clipboard and the prospect of one, it builds a KwinInsertionBackend; otherwise it
 * falls back to the clipboard-only back end. A background thread then probes KWin until the grant
 * comes and passes the new keyboard to the main queue, where keyboard_ is replaced. Layout data
 * joins three sources: the keymap, the active group from D-Bus and the names in kxkbrc.
 */
#include "platform/insertion/kwin_insertion_backend.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/thread_start.h"
#include "platform/autostart/xdg_autostart.h"
#include "platform/insertion/clipboard_only_backend.h"
#include "platform/insertion/key_script_player.h"
#include "platform/insertion/xkb_names.h"

namespace talvenor {

namespace {

namespace fs = std::filesystem;

// Shown after the paste-yourself notice when KWin refuses fake input.
constexpr const char* kRefusedReason =
    "KDE Plasma lets Talvenor type only when an installed desktop file names the program, and it did not allow it";

// The layout KWin has active: its keyboard service answers on the session
// bus. Group 0 when it does not answer.
std::uint32_t activeGroup() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts",
                                                     "getLayout");
  // Blocks the caller for at most 500 ms; a timeout yields an error message, which counts as group
  // 0 below.
  QDBusMessage reply = bus.call(call, QDBus::Block, 500);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return reply.arguments().front().toUInt();
}

// Keeps empty fields, so positions in two lists still match: "dvorak,,nodeadkeys" gives three
// parts, the second empty. Empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

fs::path dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one; the XDG base directory rules require
  // absolute paths.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  return homeFolder() / ".local" / "share";
}

fs::path ownExecutable() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // An empty path tells openKwinBackend to install no entry.
  return error ? fs::path() : exe;
}

enum class Install { written, alreadyThere, failed };

// Writes the entry unless the same one is there.
Install installEntry(const fs::path& executable, const fs::path& home) {
  auto entry = fakeInputDesktopEntry(executable);
  if (!entry) return Install::failed;
  const fs::path file = home / "applications" / kFakeInputDesktopFileName;
  // The entry contains the executable's path, so a program started from another place differs here
  // and overwrites the file. All copies share one file name: the last one to write it is the one
  // named.
  if (readWholeFile(file) == *entry) return Install::alreadyThere;
  if (!writeFileAtomically(file, *entry)) {
    appLog().error("insertion: cannot write the desktop file %{public}s", std::string(kFakeInputDesktopFileName));
    return Install::failed;
  }
  appLog().notice("insertion: wrote the desktop file %{public}s so that KDE Plasma lets this program type",
                  std::string(kFakeInputDesktopFileName));
  return Install::written;
}

}  // namespace

KwinInsertionBackend::KwinInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                                           std::unique_ptr<KwinFakeKeyboard> keyboard)
    : queue_(queue), clipboard_(std::move(clipboard)), keyboard_(std::move(keyboard)), reads_(queue) {
  // Needs a clipboard: openKwinBackend builds this class only when it has one.
  clipboard_->setOnServe(reads_.serveHook());
}

KwinInsertionBackend::~KwinInsertionBackend() {
  {
    // Set under the mutex the grant thread waits with, so the change cannot fall between its check
    // of stopping_ and its sleep, which would cost a full pause of up to 3 s.
    std::lock_guard lock(grantMutex_);
    stopping_ = true;
  }
  grantWake_.notify_all();
  // The thread uses this object's mutex and condition variable, so it must end before they are
  // destroyed. A probe in progress is finished first.
  if (grantThread_.joinable()) grantThread_.join();
  // The clipboard's thread calls the hook of the watch until it ends.
  clipboard_.reset();
}

std::string KwinInsertionBackend::keysRefusedReason() const { return keyboard_ ? std::string() : kRefusedReason; }

void KwinInsertionBackend::awaitGrant() {
  // A finished thread stays joinable until the destructor, so the watch runs at most once per back
  // end, even after it timed out.
  if (keyboard_ || grantThread_.joinable()) return;
  // Empty unless a shared_ptr already owns the object, and then a granted keyboard would be
  // dropped. Call this after make_shared, not from the constructor.
  std::weak_ptr<KwinInsertionBackend> self = weak_from_this();
  MainQueue* queue = &queue_;
  grantThread_ = startThread("kwin grant", [this, self, queue] {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    while (true) {
      const std::chrono::duration<double> waited = Clock::now() - start;
      if (waited.count() > kGrantWatchFor.count()) {
        appLog().notice("insertion: KDE Plasma did not grant the keys %{public}.0fs after the desktop file was written",
                        waited.count());
        return;
      }
      auto offer = KwinFakeKeyboard::probe();
      if (!offer) return;
      if (offer->fakeInput) {
        if (auto opened = KwinFakeKeyboard::open()) {
          appLog().notice("insertion: KDE Plasma granted the keys %{public}.1fs after the desktop file was written",
                          waited.count());
          // The shared box keeps the lambda below copyable; one that captured the unique_ptr
          // itself could only be moved.
          auto box = std::make_shared<std::unique_ptr<KwinFakeKeyboard>>(std::move(opened));
          // The grant thread does not touch keyboard_ itself: the assignment runs from the queue,
          // so play and canSendKeys need no lock. If the back end is gone by then, the keyboard
          // goes with the box.
          queue->post([self, box] {
            if (auto backend = self.lock()) backend->keyboard_ = std::move(*box);
          });
          return;
        }
      }
      // At 9.9 s waited the next pause is 100 ms, at 10 s it is 3 s. The time is taken before the
      // probe, so a slow probe adds to the interval.
      const auto pause = waited.count() < kGrantOftenFor.count() ? std::chrono::milliseconds(100)
                                                                  : std::chrono::milliseconds(3000);
      std::unique_lock lock(grantMutex_);
      if (grantWake_.wait_for(lock, pause, [this] { return stopping_; })) return;
    }
  });
}

void KwinInsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  if (!keyboard_) {
    // Nothing is played, but done still runs, before play returns, so a caller that waits for it
    // goes on.
    if (done) done();
    return;
  }
  // Comes before playFor, so the watch knows of the keys before any of them can cause a read.
  reads_.keysStarting();
  playFor(
      queue_, std::weak_ptr<KwinInsertionBackend>(weak_from_this()), script,
      [](KwinInsertionBackend& backend, const KeyEvent& event) { backend.keyboard_->post(event); },
      [](KwinInsertionBackend& backend) { backend.keyboard_->releaseAll(); }, std::move(done));
}

std::optional<KeyboardLayoutData> KwinInsertionBackend::currentLayout() {
  auto keymap = keyboard_->keymap();
  if (!keymap) return std::nullopt;
  KeyboardLayoutData layout{*keymap, activeGroup(), {}};
  // KWin's keymap carries no layout names: they are in the file it reads.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path file =
      (config && *config && fs::path(config).is_absolute() ? fs::path(config) : homeFolder() / ".config") / "kxkbrc";
  auto ids = kxkbrcLayoutIdentifiers(readWholeFile(file).value_or(""));
  // Group 1 with "us,de" takes the name of "de". A group past the end of the list, or an
  // unreadable kxkbrc, leaves layoutID as it was, and the keymap is still returned.
  if (layout.group < ids.size()) layout.layoutID = ids[layout.group];
  return layout;
}

std::optional<std::string> fakeInputDesktopEntry(const fs::path& executable) {
  if (!executable.is_absolute()) return std::nullopt;
  auto exec = desktopExecArgument(executable.string());
  if (!exec) return std::nullopt;
  // Hidden from menus: the package's own entry is the one to start.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Talvenor\n"
         "Comment=Lets KDE Plasma accept the keys Talvenor sends for this copy of the program\n"
         "Exec=" + *exec + "\n"
         "Icon=com.talvenor.app\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
}

// Pairs the two lists by position: LayoutList=us,de with VariantList=dvorak, gives us with dvorak
// and de with an empty variant. Of repeated keys the last one counts.
std::vector<std::string> kxkbrcLayoutIdentifiers(const std::string& kxkbrc) {
  std::vector<std::string> layouts, variants;
  bool inLayout = false;
  bool used = true;
  std::size_t from = 0;
  while (from < kxkbrc.size()) {
    std::size_t end = kxkbrc.find('\n', from);
    // The last line may lack its newline; from then passes the end and the loop stops.
    if (end == std::string::npos) end = kxkbrc.size();
    std::string line = kxkbrc.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      // Any other header ends the section, so keys of the same name elsewhere in the file are not
      // taken.
      inLayout = line == "[Layout]";
      continue;
    }
    if (!inLayout) continue;
    if (line == "Use=false") used = false;
    else if (line.starts_with("LayoutList=")) layouts = split(line.substr(11), ',');
    else if (line.starts_with("VariantList=")) variants = split(line.substr(12), ',');
  }
  std::vector<std::string> ids;
  // Switched off: KWin keeps its default keymap and ignores the lists.
  if (!used) return ids;
  // A variant list that is shorter or absent leaves the remaining layouts without a variant, so
  // there is still one identifier per layout.
  for (std::size_t i = 0; i < layouts.size(); ++i)
    ids.push_back(layoutIdentifier(layouts[i], i < variants.size() ? variants[i] : std::string()));
  return ids;
}

std::shared_ptr<InsertionBackend> openKwinBackend(MainQueue& queue, const WaylandOffer& offer,
                                                  const KwinOptions& options) {
  // The Wayland clipboard or none: KWin's X11 clipboard reaches Wayland
  // programs only while an X11 window is active.
  std::unique_ptr<WaylandClipboard> clipboard = offer.dataControl ? WaylandClipboard::open() : nullptr;
  std::unique_ptr<KwinFakeKeyboard> keyboard = offer.fakeInput ? KwinFakeKeyboard::open() : nullptr;
  // Becomes true only with a clipboard to hold the text meanwhile. Without one the entry is still
  // written, but this run does not wait for it.
  bool awaitGrant = false;
  if (!keyboard && options.installDesktopFile) {
    const fs::path exe = options.executable.empty() ? ownExecutable() : options.executable;
    // KWin looks at the applications folders again when a program
    // connects, but not on every connection, and rebuilds its list of
    // programs first: a new file is seen some seconds later on a busy
    // machine. The grant is awaited in the background; an entry that was
    // there already may still be new to KWin (a start just after the first).
    if (!exe.empty() && installEntry(exe, options.dataHome.empty() ? dataHome() : options.dataHome) != Install::failed)
      awaitGrant = clipboard != nullptr;
  }
  if (clipboard && (keyboard || awaitGrant)) {
    auto backend = std::make_shared<KwinInsertionBackend>(queue, std::move(clipboard), std::move(keyboard));
    if (awaitGrant) {
      appLog().notice("insertion: waiting for KDE Plasma to let this program send keys; until then the text goes on the clipboard");
      backend->awaitGrant();
    }
    return backend;
  }
  if (!keyboard)
    appLog().notice("insertion: KDE Plasma does not let this program send keys; the text goes on the clipboard");
  else
    appLog().notice("insertion: KDE Plasma offers no clipboard to this program");
  std::unique_ptr<ClipboardAccess> access = std::move(clipboard);
  // The refusal reason is given only when the keys are what is lacking; with a keyboard but no
  // clipboard it stays empty.
  return std::make_shared<ClipboardOnlyBackend>(std::move(access), keyboard ? std::string() : kRefusedReason);
}

}  // namespace talvenor
