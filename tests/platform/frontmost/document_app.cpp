// An editor window as browser-like editors build it, for the tests: an X
// window in front, and on the accessibility bus a frame holding a document
// (the Document interface with "DocURL") that holds the focused text.
//   talvenor-test-document --title TITLE --url URL
// Prints "ready" once the window has the focus and the tree is on the bus.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_title = "Document – Test Editor";
std::string g_url;
AtkObject* g_root = nullptr;

// ---- One node of the tree: role, name, states and children ----

struct Node {
  AtkObject parent;
  GPtrArray* children;
  guint states;  // bits: 1 active, 2 focused
};
struct NodeClass {
  AtkObjectClass parent;
};

G_DEFINE_TYPE(Node, node, ATK_TYPE_OBJECT)

gint nodeChildCount(AtkObject* object) { return static_cast<gint>(reinterpret_cast<Node*>(object)->children->len); }

AtkObject* nodeChild(AtkObject* object, gint index) {
  Node* self = reinterpret_cast<Node*>(object);
  if (index < 0 || static_cast<guint>(index) >= self->children->len) return nullptr;
  return ATK_OBJECT(g_object_ref(g_ptr_array_index(self->children, index)));
}

gint nodeIndexInParent(AtkObject* object) {
  AtkObject* parent = atk_object_get_parent(object);
  if (!parent) return -1;
  Node* p = reinterpret_cast<Node*>(parent);
  for (guint i = 0; i < p->children->len; ++i)
    if (g_ptr_array_index(p->children, i) == object) return static_cast<gint>(i);
  return -1;
}

AtkStateSet* nodeStates(AtkObject* object) {
  Node* self = reinterpret_cast<Node*>(object);
  AtkStateSet* set = atk_state_set_new();
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (self->states & 1) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (self->states & 2) {
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
  }
  return set;
}

void node_init(Node* self) { self->children = g_ptr_array_new_with_free_func(g_object_unref); }

void nodeFinalize(GObject* object) {
  g_ptr_array_unref(reinterpret_cast<Node*>(object)->children);
  G_OBJECT_CLASS(node_parent_class)->finalize(object);
}

void node_class_init(NodeClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = nodeFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = nodeChildCount;
  atk->ref_child = nodeChild;
  atk->get_index_in_parent = nodeIndexInParent;
  atk->ref_state_set = nodeStates;
}

// ---- The document: a node with the Document interface ----

struct DocumentNode {
  Node parent;
};
struct DocumentNodeClass {
  NodeClass parent;
};

const gchar* documentAttribute(AtkDocument*, const gchar* name) {
  return std::strcmp(name, "DocURL") == 0 ? g_url.c_str() : nullptr;
}

AtkAttributeSet* documentAttributes(AtkDocument*) {
  auto* attribute = g_new0(AtkAttribute, 1);
  attribute->name = g_strdup("DocURL");
  attribute->value = g_strdup(g_url.c_str());
  return g_slist_append(nullptr, attribute);
}

void documentInterfaceInit(AtkDocumentIface* iface) {
  iface->get_document_attribute_value = documentAttribute;
  iface->get_document_attributes = documentAttributes;
}

G_DEFINE_TYPE_WITH_CODE(DocumentNode, document_node, node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_DOCUMENT, documentInterfaceInit))

void document_node_init(DocumentNode*) {}
void document_node_class_init(DocumentNodeClass*) {}

AtkObject* makeNode(GType type, AtkRole role, const char* name, guint states, AtkObject* parent) {
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  atk_object_initialize(object, nullptr);
  atk_object_set_role(object, role);
  atk_object_set_name(object, name);
  reinterpret_cast<Node*>(object)->states = states;
  if (parent) {
    atk_object_set_parent(object, parent);
    g_ptr_array_add(reinterpret_cast<Node*>(parent)->children, object);
  }
  return object;
}

AtkObject* rootObject() { return g_root; }
const gchar* toolkitName() { return "talvenor-test"; }
const gchar* toolkitVersion() { return "1"; }

// ---- The X window in front ----

bool showWindow() {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return false;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t events[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, events);
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return a;
  };
  const char wmClass[] = "talvenor-test-document\0Talvenor-test-document";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                      wmClass);
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      static_cast<uint32_t>(g_title.size()), g_title.data());
  xcb_map_window(c, window);
  xcb_flush(c);
  // The focus can go to the window once it is viewable: after its first expose.
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const bool exposed = (event->response_type & 0x7f) == XCB_EXPOSE;
    free(event);
    if (exposed) break;
  }
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  xcb_flush(c);
  return true;  // the connection stays open with the process
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--title") == 0) g_title = argv[i + 1];
    if (std::strcmp(argv[i], "--url") == 0) g_url = argv[i + 1];
  }
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = rootObject;
  util->get_toolkit_name = toolkitName;
  util->get_toolkit_version = toolkitVersion;

  g_root = makeNode(node_get_type(), ATK_ROLE_APPLICATION, "talvenor-test-document", 0, nullptr);
  AtkObject* frame = makeNode(node_get_type(), ATK_ROLE_FRAME, g_title.c_str(), 1, g_root);
  AtkObject* document = makeNode(document_node_get_type(), ATK_ROLE_DOCUMENT_TEXT, "", 0, frame);
  makeNode(node_get_type(), ATK_ROLE_TEXT, "", 2, document);

  if (!showWindow()) return 1;
  if (atk_bridge_adaptor_init(&argc, &argv) != 0) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add_once(
      [](gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      nullptr);
  g_main_loop_run(loop);
  return 0;
}
