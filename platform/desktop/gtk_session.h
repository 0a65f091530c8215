#pragma once

#include <gtk/gtk.h>

#include <string>

#define ORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Initialises GTK without taking over the process locale and without aborting
// when there is no display; false when no window can be shown.
bool StartGtk();
// Runs the toolkit loop until the window is closed, a close is requested from
// another thread or the display goes away; then destroys the window.
void RunUntilClosed(GtkWidget* window);
// Asks the running loop to end; safe from any thread.
void RequestClose();
// The icon file as the window's icon (PNG or ICO); nothing when it cannot be read.
void ApplyIcon(GtkWindow* window, const char* iconPath);
// Opens the URL in the default browser (xdg-open); false when it could not start.
bool OpenInBrowser(const std::string& url);
