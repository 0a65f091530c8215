#include "platform/desktop/gtk_session.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> displayLost{false};

// GDK ends the process outright when the X connection breaks; instead the
// loop is ended so the engine can shut down in order.
int KeepGoingOnLostDisplay(Display*) {
    return 0;
}

void EndLoopOnLostDisplay(Display*, void*) {
    displayLost.store(true);
    if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean QuitLoop(gpointer) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// The engine blocks its stop signals in every thread; a browser started from
// here must not inherit that.
void UnblockSignalsInChild(gpointer) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

bool StartGtk() {
    // Without a display name there is nothing to open: GTK is left untouched,
    // so a headless start prints nothing from the window libraries.
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    gtk_disable_setlocale();  // the engine formats numbers in the C locale
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(KeepGoingOnLostDisplay);
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), EndLoopOnLostDisplay, nullptr);
    }
    return true;
}

void RunUntilClosed(GtkWidget* window) {
    g_object_ref(window);  // stays valid when the user's close destroys it first
    g_signal_connect(window, "destroy", G_CALLBACK(QuitLoop), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    // After a lost display every X call fails: leave the widgets to the process end.
    if (displayLost.load()) return;
    gtk_widget_destroy(window);
    g_object_unref(window);
}

void RequestClose() {
    g_idle_add(QuitLoop, nullptr);
}

void ApplyIcon(GtkWindow* window, const char* iconPath) {
    if (!iconPath || !*iconPath) return;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(iconPath, nullptr);
    if (!icon) return;
    gtk_window_set_icon(window, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

bool OpenInBrowser(const std::string& url) {
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
    return g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, UnblockSignalsInChild, nullptr, nullptr, nullptr);
}
