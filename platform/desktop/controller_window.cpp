// The controller window: shown when the player cannot have a window of its own.
// The player opens in the default browser; this window keeps the engine running
// and ends it with "Save & Quit" or its close box.
#include "platform/desktop/gtk_session.h"

#include <string>

namespace {

struct Placement {
    int x, y, width, height;
};
constexpr Placement kWindow{180, 180, 480, 190};
constexpr Placement kMessage{18, 16, 430, 68};
constexpr Placement kOpenButton{18, 98, 210, 36};
constexpr Placement kQuitButton{244, 98, 200, 36};

std::string storedUrl;

void OpenAgain(GtkButton*, gpointer) {
    OpenInBrowser(storedUrl);
}

void Quit(GtkButton*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

void Place(GtkFixed* layout, GtkWidget* child, const Placement& where) {
    gtk_widget_set_size_request(child, where.width, where.height);
    gtk_fixed_put(layout, child, where.x, where.y);
}

GtkWidget* BuildWindow(const std::string& title, const char* iconPath) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), (title + " \u2014 Engine Running").c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kWindow.width, kWindow.height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), kWindow.x, kWindow.y);
    ApplyIcon(GTK_WINDOW(window), iconPath);

    GtkWidget* layout = gtk_fixed_new();
    gtk_widget_set_size_request(layout, kWindow.width, kWindow.height);
    gtk_container_add(GTK_CONTAINER(window), layout);
    const std::string message = title + " local database engine is active at " + storedUrl +
                                "\nKeep this window open while working, or install Microsoft Edge WebView2 "
                                "Runtime for native single-window mode.";
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);  // wraps within its box instead of widening the window
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    Place(GTK_FIXED(layout), label, kMessage);

    GtkWidget* open = gtk_button_new_with_label("Open Application Window");
    g_signal_connect(open, "clicked", G_CALLBACK(OpenAgain), nullptr);
    Place(GTK_FIXED(layout), open, kOpenButton);
    gtk_widget_set_can_default(open, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), open);

    GtkWidget* quit = gtk_button_new_with_label("Save & Quit");  // no mnemonic: the "&" shows as written
    g_signal_connect(quit, "clicked", G_CALLBACK(Quit), window);
    Place(GTK_FIXED(layout), quit, kQuitButton);
    return window;
}

}  // namespace

ORVANE_EXPORT int orvane_run_controller(const char* title, const char* url, const char* iconPath) {
    if (!title || !url || !StartGtk()) return 0;
    storedUrl = url;
    OpenInBrowser(storedUrl);  // a browser that fails to open leaves the button to try again
    RunUntilClosed(BuildWindow(title, iconPath));
    return 1;
}

ORVANE_EXPORT void orvane_close_window() {
    RequestClose();
}
