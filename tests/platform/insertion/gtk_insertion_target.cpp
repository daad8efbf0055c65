// A GTK3 text field for the insertion tests, speaking the same commands as
// the Qt one on standard input and output, one line each:
//   text        -> "text <hex of the field's UTF-8 text>"
//   clear       -> "ok"
//   copy <hex>  -> "ok": the field copies that text to the clipboard the way
//                  GTK3 does (GTK3 stays the clipboard's owner), then empties
//   slow <ms>   -> "ok": the next paste first blocks the main loop that long,
//                  as a busy application does
//   stall <ms>  -> "ok": the next paste asks for the clipboard (the request
//                  reaches the compositor), then blocks the main loop that
//                  long before it reads the answer
//   quit
// and says "ready" once its field has the focus. GDK_BACKEND picks Wayland
// or X11; TALVENOR_GTK_FIELD=entry makes the field a one-line GtkEntry
// (which asks for the text at once) instead of a GtkTextView.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Target {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  GtkTextBuffer* buffer = nullptr;
  GtkEntry* entry = nullptr;
  std::string pending;
  unsigned slowMs = 0;
  unsigned stallMs = 0;
  bool ready = false;
  gint64 lastPresent = 0;
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string fieldText(Target& t) {
  if (t.entry) return gtk_entry_get_text(t.entry);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(t.buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(t.buffer, &start, &end, TRUE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void reply(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void command(Target& t, const std::string& line) {
  if (line == "text") {
    reply("text " + hex(fieldText(t)));
  } else if (line == "clear") {
    if (t.entry) gtk_entry_set_text(t.entry, "");
    else gtk_text_buffer_set_text(t.buffer, "", -1);
    reply("ok");
  } else if (line.rfind("copy ", 0) == 0 && t.entry) {
    const std::string text = unhex(line.substr(5));
    gtk_entry_set_text(t.entry, text.c_str());
    gtk_editable_select_region(GTK_EDITABLE(t.entry), 0, -1);
    gtk_editable_copy_clipboard(GTK_EDITABLE(t.entry));
    gtk_entry_set_text(t.entry, "");
    reply("ok");
  } else if (line.rfind("copy ", 0) == 0) {
    const std::string text = unhex(line.substr(5));
    gtk_text_buffer_set_text(t.buffer, text.c_str(), static_cast<gint>(text.size()));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(t.buffer, &start, &end);
    gtk_text_buffer_select_range(t.buffer, &start, &end);
    gtk_text_buffer_copy_clipboard(t.buffer, gtk_widget_get_clipboard(t.view, GDK_SELECTION_CLIPBOARD));
    gtk_text_buffer_set_text(t.buffer, "", -1);
    reply("ok");
  } else if (line.rfind("slow ", 0) == 0) {
    t.slowMs = static_cast<unsigned>(std::stoul(line.substr(5)));
    reply("ok");
  } else if (line.rfind("stall ", 0) == 0) {
    t.stallMs = static_cast<unsigned>(std::stoul(line.substr(6)));
    reply("ok");
  } else if (line == "quit") {
    gtk_main_quit();
  }
}

gboolean onInput(GIOChannel*, GIOCondition, gpointer data) {
  auto& t = *static_cast<Target*>(data);
  char buffer[4096];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    gtk_main_quit();
    return FALSE;
  }
  t.pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t end;
  while ((end = t.pending.find('\n')) != std::string::npos) {
    std::string line = t.pending.substr(0, end);
    t.pending.erase(0, end + 1);
    command(t, line);
  }
  return TRUE;
}

// Runs before the field's own handler, which asks the clipboard's owner.
void onPaste(GtkWidget*, gpointer data) {
  auto& t = *static_cast<Target*>(data);
  if (t.slowMs == 0) return;
  g_usleep(static_cast<gulong>(t.slowMs) * 1000);
  t.slowMs = 0;
}

// Runs after the field's own handler: an entry has asked for the text by
// then (a text view first asks for its own format, and for text only once
// that failed). The request goes out before the main loop stops.
void onPasteAsked(GtkWidget* field, gpointer data) {
  auto& t = *static_cast<Target*>(data);
  if (t.stallMs == 0) return;
  gdk_display_flush(gtk_widget_get_display(field));
  g_usleep(static_cast<gulong>(t.stallMs) * 1000);
  t.stallMs = 0;
}

gboolean checkReady(gpointer data) {
  auto& t = *static_cast<Target*>(data);
  if (gtk_window_is_active(GTK_WINDOW(t.window)) && gtk_widget_has_focus(t.view)) {
    reply("ready");
    t.ready = true;
    return FALSE;
  }
  gtk_widget_grab_focus(t.view);
  // Asked for the focus only once the window is mapped, at most once a
  // second: each request opens a startup sequence in mutter, which runs a
  // busy cursor until the window is mapped, and XWayland gets a storm of
  // cursor images meanwhile (on a loaded machine it dies of it).
  const gint64 now = g_get_monotonic_time();
  if (gtk_widget_get_mapped(t.window) && now - t.lastPresent >= G_USEC_PER_SEC) {
    t.lastPresent = now;
    gtk_window_present(GTK_WINDOW(t.window));
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Target t;
  t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(t.window), "talvenor gtk insertion target");
  gtk_window_set_default_size(GTK_WINDOW(t.window), 600, 200);
  const char* field = std::getenv("TALVENOR_GTK_FIELD");
  if (field && std::string(field) == "entry") {
    t.view = gtk_entry_new();
    t.entry = GTK_ENTRY(t.view);
  } else {
    t.view = gtk_text_view_new();
    t.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(t.view));
  }
  gtk_container_add(GTK_CONTAINER(t.window), t.view);
  g_signal_connect(t.view, "paste-clipboard", G_CALLBACK(onPaste), &t);
  g_signal_connect_after(t.view, "paste-clipboard", G_CALLBACK(onPasteAsked), &t);
  g_signal_connect(t.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(t.window);
  gtk_widget_grab_focus(t.view);

  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &t);
  g_timeout_add(20, checkReady, &t);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
