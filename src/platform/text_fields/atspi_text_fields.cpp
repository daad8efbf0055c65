#include "platform/text_fields/atspi_text_fields.h"

#include "platform/accessibility_bus/accessibility_bus.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace talvenor {
namespace {

constexpr int kMessagingTimeoutMs = 250;
// The search for the focused element visits at most this many elements and
// stops at this depth; long lists and tables are not entered.
constexpr int kSearchBudget = 2000;
constexpr int kSearchDepth = 60;
// Characters of the texts people write are rarely more than a few code
// points; a text with more than this many code points per character allowed
// is certainly too long and is not fetched at all.
constexpr std::size_t kCodePointsPerCharacter = 4;
constexpr const char* kTextChanged = "object:text-changed";

using AccessibleRef = std::shared_ptr<AtspiAccessible>;

AccessibleRef adopt(AtspiAccessible* a) {
  return a ? AccessibleRef(a, [](AtspiAccessible* x) { g_object_unref(x); }) : nullptr;
}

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

std::int32_t processOf(AtspiAccessible* a) {
  Dropped e;
  const guint pid = atspi_accessible_get_process_id(a, &e);
  return e.failed() ? 0 : static_cast<std::int32_t>(pid);
}

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  const AtspiObject* x = ATSPI_OBJECT(a);
  const AtspiObject* y = ATSPI_OBJECT(b);
  return x->app && y->app && x->app->bus_name && y->app->bus_name && x->path && y->path &&
         std::strcmp(x->app->bus_name, y->app->bus_name) == 0 && std::strcmp(x->path, y->path) == 0;
}

bool initializeOnce() { return accessibility_bus::initializeOnce(kMessagingTimeoutMs); }

// Runs `work` from the GLib main context, outside whatever library callback
// is running now.
void later(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One question to an application on the accessibility bus, its answer
// awaited without blocking: the bus library's connection is dispatched by
// the GLib main context, which the Qt event loop runs.
struct Question {
  std::function<void(AccessibleApplication::Answer)> then;

  static void onReply(DBusPendingCall* pending, void* data) {
    auto* question = static_cast<Question*>(data);
    auto answer = AccessibleApplication::Answer::unreachable;
    if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
      if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        answer = AccessibleApplication::Answer::answered;
      } else if (const char* error = dbus_message_get_error_name(reply);
                 error && (std::strcmp(error, DBUS_ERROR_NO_REPLY) == 0 || std::strcmp(error, DBUS_ERROR_TIMEOUT) == 0)) {
        answer = AccessibleApplication::Answer::silent;
      }
      dbus_message_unref(reply);
    }
    later([then = std::move(question->then), answer] {
      if (then) then(answer);
    });
  }
};

// The applications on the bus, this program left out: asking its own tree
// would wait for answers that come from this very thread.
std::vector<std::pair<AccessibleRef, std::int32_t>> otherApplications() {
  std::vector<std::pair<AccessibleRef, std::int32_t>> apps;
  AccessibleRef desktop = adopt(atspi_get_desktop(0));
  if (!desktop) return apps;
  Dropped e;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &e);
  for (gint i = 0; !e.failed() && i < count; ++i) {
    Dropped childError;
    AccessibleRef app = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
    if (!app) continue;
    const std::int32_t pid = processOf(app.get());
    if (pid > 0 && pid != ::getpid()) apps.emplace_back(std::move(app), pid);
  }
  return apps;
}

std::vector<AccessibleRef> windows(AtspiAccessible* app, bool activeOnly) {
  std::vector<AccessibleRef> found;
  // States may have changed since they were cached.
  atspi_accessible_clear_cache(app);
  Dropped e;
  const gint count = atspi_accessible_get_child_count(app, &e);
  for (gint i = 0; !e.failed() && i < count; ++i) {
    Dropped childError;
    AccessibleRef w = adopt(atspi_accessible_get_child_at_index(app, i, &childError));
    if (w && (!activeOnly || hasState(w.get(), ATSPI_STATE_ACTIVE))) found.push_back(std::move(w));
  }
  return found;
}

AccessibleRef findFocused(AtspiAccessible* node, int depth, int& budget) {
  if (budget-- <= 0 || depth > kSearchDepth) return nullptr;
  if (hasState(node, ATSPI_STATE_FOCUSED)) return adopt(static_cast<AtspiAccessible*>(g_object_ref(node)));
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

class AtspiTextField final : public AccessibleTextField {
 public:
  explicit AtspiTextField(AccessibleRef a) : a_(std::move(a)) {}
  ~AtspiTextField() override { stopObserving(); }

  std::optional<std::string> role() override {
    Dropped e;
    auto name = takeString(atspi_accessible_get_role_name(a_.get(), &e));
    if (e.failed()) return std::nullopt;
    return name;
  }

  bool isSecure() override {
    atspi_accessible_clear_cache(a_.get());
    Dropped e;
    const AtspiRole role = atspi_accessible_get_role(a_.get(), &e);
    return !e.failed() && role == ATSPI_ROLE_PASSWORD_TEXT;
  }

  std::optional<std::string> text(std::size_t characterLimit) override {
    if (isSecure()) return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(a_.get());
    if (!text) return std::nullopt;
    std::optional<std::string> value;
    Dropped countError;
    const gint count = atspi_text_get_character_count(text, &countError);
    if (!countError.failed() && count >= 0 &&
        static_cast<std::size_t>(count) <= characterLimit * kCodePointsPerCharacter) {
      Dropped e;
      value = takeString(atspi_text_get_text(text, 0, count, &e));
      if (e.failed()) value.reset();
    }
    g_object_unref(text);
    return value;
  }

  bool observeChanges(std::function<void()> changed) override {
    stopObserving();
    Dropped e;
    AccessibleRef app = adopt(atspi_accessible_get_application(a_.get(), &e));
    if (!app) return false;
    auto observation = std::make_shared<Observation>();
    observation->element = a_.get();
    observation->changed = std::move(changed);
    // The listener holds the observation weakly; the hold itself is freed
    // here after the listener is gone (the library never calls a destroy
    // notice for it).
    auto hold = std::make_unique<std::weak_ptr<Observation>>(observation);
    AtspiEventListener* listener = atspi_event_listener_new(&AtspiTextField::onEvent, hold.get(), nullptr);
    Dropped registerError;
    // Only this application's events reach this process.
    if (!atspi_event_listener_register_with_app(listener, kTextChanged, nullptr, app.get(), &registerError)) {
      g_object_unref(listener);
      return false;
    }
    listener_ = listener;
    hold_ = std::move(hold);
    observation_ = std::move(observation);
    return true;
  }

  void stopObserving() override {
    if (!listener_) return;
    Dropped e;
    atspi_event_listener_deregister(listener_, kTextChanged, &e);
    g_object_unref(listener_);
    listener_ = nullptr;
    hold_.reset();
    observation_.reset();
  }

 private:
  struct Observation {
    AtspiAccessible* element = nullptr;
    std::function<void()> changed;
    bool pending = false;
  };

  // The event's text is never looked at. The caller is told from an idle
  // callback: the library walks its listener list while it calls, so no
  // listener may be removed from inside.
  static void onEvent(AtspiEvent* event, void* data) {
    auto observation = static_cast<std::weak_ptr<Observation>*>(data)->lock();
    const bool mine = observation && event->source && sameObject(event->source, observation->element);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
    if (!mine || observation->pending) return;
    observation->pending = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto o = static_cast<std::weak_ptr<Observation>*>(data)->lock()) {
            o->pending = false;
            auto changed = o->changed;
            if (changed) changed();
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Observation>(observation),
        [](gpointer data) { delete static_cast<std::weak_ptr<Observation>*>(data); });
  }

  AccessibleRef a_;
  AtspiEventListener* listener_ = nullptr;
  std::unique_ptr<std::weak_ptr<Observation>> hold_;
  std::shared_ptr<Observation> observation_;
};

class AtspiApplication final : public AccessibleApplication {
 public:
  explicit AtspiApplication(AccessibleRef root) : root_(std::move(root)) {}

  void ask(int limitMs, std::function<void(Answer)> then) override {
    const AtspiObject* object = ATSPI_OBJECT(root_.get());
    DBusConnection* bus = atspi_get_a11y_bus();
    DBusPendingCall* pending = nullptr;
    if (bus && object->app && object->app->bus_name && object->path) {
      // The role of the application's root: every toolkit answers it from
      // its tree, which lives on its main loop. (A ping would be answered
      // by the bus library of a toolkit that runs its connection on a
      // thread of its own.)
      DBusMessage* message =
          dbus_message_new_method_call(object->app->bus_name, object->path, "org.a11y.atspi.Accessible", "GetRole");
      if (message && !dbus_connection_send_with_reply(bus, message, &pending, limitMs)) pending = nullptr;
      if (message) dbus_message_unref(message);
    }
    if (!pending) {
      later([then = std::move(then)] {
        if (then) then(Answer::unreachable);
      });
      return;
    }
    // The connection holds the call until its answer or its limit; the
    // question is freed with it.
    dbus_pending_call_set_notify(pending, &Question::onReply, new Question{std::move(then)},
                                 [](void* data) { delete static_cast<Question*>(data); });
    dbus_pending_call_unref(pending);
  }

 private:
  AccessibleRef root_;
};

}  // namespace

AtspiTextFields::AtspiTextFields(FrontmostSource frontmost) : frontmost_(std::move(frontmost)) {}

AtspiTextFields::~AtspiTextFields() = default;

bool AtspiTextFields::available() { return initializeOnce(); }

std::vector<TextFieldApplication> AtspiTextFields::activeApplications() {
  std::vector<TextFieldApplication> found;
  if (!available()) return found;
  for (auto& [app, pid] : otherApplications()) {
    if (windows(app.get(), true).empty()) continue;
    Dropped e;
    auto name = takeString(atspi_accessible_get_name(app.get(), &e));
    if (name && name->empty()) name.reset();
    found.push_back(TextFieldApplication{pid, name, false});
  }
  return found;
}

std::optional<TextFieldApplication> AtspiTextFields::frontmostApplication() {
  if (frontmost_) return frontmost_();
  auto active = activeApplications();
  if (active.empty()) return std::nullopt;
  return active.front();
}

std::shared_ptr<AccessibleTextField> AtspiTextFields::focusedElement() {
  if (!available()) return nullptr;
  auto front = frontmostApplication();
  if (!front || front->isThisProgram || front->pid <= 0 || front->pid == ::getpid()) return nullptr;
  for (auto& [app, pid] : otherApplications()) {
    if (pid != front->pid) continue;
    // Some toolkits mark no window active; then every window is searched.
    auto candidates = windows(app.get(), true);
    if (candidates.empty()) candidates = windows(app.get(), false);
    int budget = kSearchBudget;
    for (const auto& window : candidates)
      if (AccessibleRef hit = findFocused(window.get(), 0, budget)) return std::make_shared<AtspiTextField>(hit);
  }
  return nullptr;
}

std::shared_ptr<AccessibleApplication> AtspiTextFields::frontmostOnBus() {
  if (!available()) return nullptr;
  std::optional<std::int32_t> front;
  if (frontmost_) {
    auto app = frontmost_();
    if (!app || app->isThisProgram || app->pid <= 0 || app->pid == ::getpid()) return nullptr;
    front = app->pid;
  }
  for (auto& [app, pid] : otherApplications()) {
    if (front ? pid == *front : !windows(app.get(), true).empty()) return std::make_shared<AtspiApplication>(app);
  }
  return nullptr;
}

bool AtspiTextFields::enableAccessibility(const TextFieldApplication&) {
  return accessibility_bus::switchOnAccessibility(kMessagingTimeoutMs);
}

}  // namespace talvenor
