// The player in its own window: a GTK window holding a WebKit view of the engine URL.
#include "platform/desktop/gtk_session.h"

#include <webkit2/webkit2.h>

#include <string>

namespace {

std::string engineUrl;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Links to other sites open in the default browser; the window stays the player.
bool OpensOutside(const std::string& uri) {
    if (StartsWith(uri, engineUrl.c_str())) return false;
    return StartsWith(uri, "http://") || StartsWith(uri, "https://") || StartsWith(uri, "mailto:");
}

gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!followed || !OpensOutside(uri)) return FALSE;
    OpenInBrowser(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Browsing data stays in the program folder, so the folder can be moved whole.
WebKitWebContext* ContextInProgramFolder(const std::string& baseFolder) {
    const std::string data = baseFolder + "data/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

// The player keeps playing and counting while its window is minimised, hidden or
// behind others: WebKit would otherwise stretch the page's timers to a second,
// stop its animations and let the system put its web process to sleep.
constexpr const char* kBackgroundThrottles[] = {
    "HiddenPageDOMTimerThrottling",         "HiddenPageDOMTimerThrottlingAutoIncreases",
    "HiddenPageCSSAnimationSuspension",     "PageVisibilityBasedProcessSuppression",
    "DOMTimersThrottling",                  "RequiresPageVisibilityToPlayAudio",
    "InterruptAudioOnPageVisibilityChange", "InvisibleAutoplayNotPermitted",
};

void KeepRunningInBackground(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string identifier = webkit_feature_get_identifier(feature);
        for (const char* throttle : kBackgroundThrottles)
            if (identifier == throttle) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

GtkWidget* NewPlayerView(WebKitWebContext* context) {
    // Music starts without a click, as it does in the player's own pages.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies", policies, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    KeepRunningInBackground(settings);
    return view;
}

GtkWidget* BuildWindow(const char* title, int width, int height, const char* baseFolder, const char* iconPath) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    ApplyIcon(GTK_WINDOW(window), iconPath);

    WebKitWebContext* context = ContextInProgramFolder(baseFolder);
    GtkWidget* view = NewPlayerView(context);
    g_object_unref(context);
    g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicy), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), engineUrl.c_str());
    return window;
}

}  // namespace

ORVANE_EXPORT int orvane_run_webview2(const char* title, const char* url, int width, int height, const char* baseFolder,
                                      const char* iconPath) {
    if (!title || !url || !baseFolder || !StartGtk()) return 0;
    engineUrl = url;
    RunUntilClosed(BuildWindow(title, width, height, baseFolder, iconPath));
    return 1;
}

ORVANE_EXPORT void orvane_close_window() {
    RequestClose();
}
