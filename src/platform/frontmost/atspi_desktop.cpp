#include "platform/frontmost/atspi_desktop.h"

#include "platform/accessibility_bus/accessibility_bus.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace talvenor {
namespace {

constexpr int kMessagingTimeoutMs = 250;
// A search for the focused element visits at most this many elements and
// stops at this depth; long lists and tables are not entered.
constexpr int kSearchBudget = 2000;
constexpr int kSearchDepth = 60;

using AccessibleRef = std::shared_ptr<AtspiAccessible>;

AccessibleRef adopt(AtspiAccessible* a) {
  return a ? AccessibleRef(a, [](AtspiAccessible* x) { g_object_unref(x); }) : nullptr;
}

AccessibleRef retain(AtspiAccessible* a) { return a ? adopt(static_cast<AtspiAccessible*>(g_object_ref(a))) : nullptr; }

// The value of a call, with its error dropped: every failure reads as absent.
struct Dropped {
  GError* error = nullptr;
  ~Dropped() {
    if (error) g_error_free(error);
  }
  GError** operator&() { return &error; }
  bool failed() const { return error != nullptr; }
};

std::optional<std::string> takeString(gchar* text) {
  if (!text) return std::nullopt;
  std::string s(text);
  g_free(text);
  return s;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (!set) return false;
  const bool has = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return has;
}

std::optional<std::string> roleOf(AtspiAccessible* a) {
  Dropped e;
  auto name = takeString(atspi_accessible_get_role_name(a, &e));
  if (e.failed()) return std::nullopt;
  return name;
}

// An ancestor walk ends at the window.
constexpr int kAncestorLimit = 40;
const std::set<std::string> kWindowRoles = {"frame", "window", "dialog", "application"};

// The document's own location: Gecko names it "DocURL", Chromium and WebKit "URI".
std::optional<std::string> documentLocationOf(AtspiAccessible* a) {
  AtspiDocument* document = atspi_accessible_get_document_iface(a);
  if (!document) return std::nullopt;
  std::optional<std::string> found;
  for (const char* attribute : {"DocURL", "URI"}) {
    Dropped e;
    auto value = takeString(atspi_document_get_document_attribute_value(document, const_cast<gchar*>(attribute), &e));
    if (value && !value->empty()) {
      found = std::move(value);
      break;
    }
  }
  g_object_unref(document);
  return found;
}

std::int32_t processOf(AtspiAccessible* a) {
  Dropped e;
  const guint pid = atspi_accessible_get_process_id(a, &e);
  return e.failed() ? 0 : static_cast<std::int32_t>(pid);
}

class AtspiElement final : public AccessibleElement {
 public:
  explicit AtspiElement(AccessibleRef a) : a_(std::move(a)) {}

  std::optional<std::string> role() override { return roleOf(a_.get()); }

  std::optional<std::string> selectedText() override {
    AtspiText* text = atspi_accessible_get_text_iface(a_.get());
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    Dropped e;
    const gint count = atspi_text_get_n_selections(text, &e);
    for (gint i = 0; !e.failed() && i < count && !found; ++i) {
      Dropped rangeError;
      AtspiRange* range = atspi_text_get_selection(text, i, &rangeError);
      if (!range) continue;
      if (range->end_offset > range->start_offset) {
        Dropped textError;
        auto part = takeString(atspi_text_get_text(text, range->start_offset, range->end_offset, &textError));
        if (part && !part->empty()) found = std::move(part);
      }
      g_free(range);
    }
    g_object_unref(text);
    return found;
  }

  bool hasTextRange() override {
    AtspiText* text = atspi_accessible_get_text_iface(a_.get());
    if (!text) return false;
    g_object_unref(text);
    return hasState(a_.get(), ATSPI_STATE_EDITABLE) || hasState(a_.get(), ATSPI_STATE_SELECTABLE_TEXT);
  }

  std::shared_ptr<AccessibleElement> parent() override {
    Dropped e;
    AccessibleRef p = adopt(atspi_accessible_get_parent(a_.get(), &e));
    if (!p) return nullptr;
    return std::make_shared<AtspiElement>(std::move(p));
  }

 private:
  AccessibleRef a_;
};

}  // namespace

struct AtspiDesktop::Impl {
  bool available = false;
  AtspiEventListener* listener = nullptr;
  AccessibleRef lastFocus;
  std::int32_t lastFocusPid = 0;

  static void onEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<Impl*>(data);
    const std::string type = event->type ? event->type : "";
    const bool gained = type.rfind("window:activate", 0) == 0 || event->detail1 == 1;
    if (gained && event->source) {
      self->lastFocus = retain(event->source);
      self->lastFocusPid = processOf(event->source);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  AccessibleRef application(std::int32_t pid) {
    if (!available || pid <= 0) return nullptr;
    AccessibleRef desktop = adopt(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    Dropped e;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &e);
    for (gint i = 0; !e.failed() && i < count; ++i) {
      Dropped childError;
      AccessibleRef app = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
      if (app && processOf(app.get()) == pid) return app;
    }
    return nullptr;
  }

  std::vector<AccessibleRef> windows(AtspiAccessible* app, bool activeOnly) {
    std::vector<AccessibleRef> found;
    Dropped e;
    const gint count = atspi_accessible_get_child_count(app, &e);
    for (gint i = 0; !e.failed() && i < count; ++i) {
      Dropped childError;
      AccessibleRef w = adopt(atspi_accessible_get_child_at_index(app, i, &childError));
      if (w && (!activeOnly || hasState(w.get(), ATSPI_STATE_ACTIVE))) found.push_back(std::move(w));
    }
    return found;
  }

  // The focused element inside the application; `answered` tells that the
  // application was reached (so none means nothing has the focus).
  AccessibleRef focused(std::int32_t pid, bool& answered) {
    answered = false;
    if (!available || pid <= 0 || pid == ::getpid()) return nullptr;
    if (lastFocus && lastFocusPid == pid && hasState(lastFocus.get(), ATSPI_STATE_FOCUSED)) return lastFocus;
    AccessibleRef app = application(pid);
    if (!app) return nullptr;
    answered = true;
    // States may have changed since they were cached.
    atspi_accessible_clear_cache(app.get());
    auto active = windows(app.get(), true);
    if (active.empty()) active = windows(app.get(), false);
    int budget = kSearchBudget;
    for (const auto& w : active)
      if (AccessibleRef hit = findFocused(w.get(), 0, budget)) return hit;
    return nullptr;
  }

  AccessibleRef findFocused(AtspiAccessible* node, int depth, int& budget) {
    if (budget-- <= 0 || depth > kSearchDepth) return nullptr;
    if (hasState(node, ATSPI_STATE_FOCUSED)) return retain(node);
    if (hasState(node, ATSPI_STATE_MANAGES_DESCENDANTS)) return nullptr;
    Dropped e;
    const gint count = atspi_accessible_get_child_count(node, &e);
    for (gint i = 0; !e.failed() && i < count && budget > 0; ++i) {
      Dropped childError;
      AccessibleRef child = adopt(atspi_accessible_get_child_at_index(node, i, &childError));
      if (!child) continue;
      if (AccessibleRef hit = findFocused(child.get(), depth + 1, budget)) return hit;
    }
    return nullptr;
  }
};

AtspiDesktop::AtspiDesktop() : impl_(std::make_unique<Impl>()) {
  if (!accessibility_bus::initializeOnce(kMessagingTimeoutMs)) return;
  impl_->available = true;
  impl_->listener = atspi_event_listener_new(&Impl::onEvent, impl_.get(), nullptr);
  for (const char* type : {"object:state-changed:focused", "window:activate"}) {
    Dropped e;
    atspi_event_listener_register(impl_->listener, type, &e);
  }
}

AtspiDesktop::~AtspiDesktop() {
  if (impl_->listener) {
    for (const char* type : {"object:state-changed:focused", "window:activate"}) {
      Dropped e;
      atspi_event_listener_deregister(impl_->listener, type, &e);
    }
    g_object_unref(impl_->listener);
  }
}

bool AtspiDesktop::available() const { return impl_->available; }

FocusedElement AtspiDesktop::focusedElement(std::int32_t pid) {
  bool answered = false;
  AccessibleRef hit = impl_->focused(pid, answered);
  if (hit) return FocusedElement{std::make_shared<AtspiElement>(std::move(hit)), false};
  return FocusedElement{nullptr, answered};
}

std::optional<std::string> AtspiDesktop::documentLocation(std::int32_t pid) {
  bool answered = false;
  AccessibleRef node = impl_->focused(pid, answered);
  if (node) {
    // Up from the focused element to its window: a browser-like editor puts
    // the document between them.
    // A call that fails (an application that stopped answering) ends the
    // walk, so that a hung editor delays the dictation by one time-out.
    for (int depth = 0; node && depth < kAncestorLimit; ++depth) {
      const std::optional<std::string> role = roleOf(node.get());
      if (!role) break;
      if (auto location = documentLocationOf(node.get())) return location;
      if (kWindowRoles.count(*role)) break;
      Dropped e;
      node = adopt(atspi_accessible_get_parent(node.get(), &e));
      if (e.failed()) break;
    }
    return std::nullopt;
  }
  // Nothing focused: the active window itself may be the document.
  AccessibleRef app = impl_->application(pid);
  if (!app) return std::nullopt;
  for (const auto& w : impl_->windows(app.get(), true))
    if (auto location = documentLocationOf(w.get())) return location;
  return std::nullopt;
}

std::optional<std::string> AtspiDesktop::activeWindowTitle(std::int32_t pid) {
  if (pid == ::getpid()) return std::nullopt;
  AccessibleRef app = impl_->application(pid);
  if (!app) return std::nullopt;
  for (const auto& w : impl_->windows(app.get(), true)) {
    Dropped e;
    auto name = takeString(atspi_accessible_get_name(w.get(), &e));
    if (name && !name->empty()) return name;
  }
  return std::nullopt;
}

std::optional<AtspiDesktop::FocusedApplication> AtspiDesktop::lastFocusedApplication() {
  if (!impl_->lastFocus || impl_->lastFocusPid <= 0) return std::nullopt;
  FocusedApplication app{impl_->lastFocusPid, {}};
  // Never ask this program's own tree: its answers come from this thread.
  if (app.pid != ::getpid()) {
    Dropped e;
    AccessibleRef owner = adopt(atspi_accessible_get_application(impl_->lastFocus.get(), &e));
    if (owner) {
      Dropped nameError;
      app.name = takeString(atspi_accessible_get_name(owner.get(), &nameError)).value_or("");
    }
  }
  return app;
}

bool AtspiDesktop::enableAccessibility() { return accessibility_bus::switchOnAccessibility(kMessagingTimeoutMs); }

}  // namespace talvenor
