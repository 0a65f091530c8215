#pragma once

#include "workspace/net/curl_http.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// Calls to the publisher's product web service: the one place that says who
// this installation is and where each call goes.

// app_slug, app_name, app_version, os, machine_id: the start of every body sent.
boost::json::object ProductIdentityMembers(const TOrvaneManager& manager);

// On the service at ApiBaseUrl (ORVANE_API_BASE or the built-in address).
std::string SupportTicketUrl();
std::string ErrorReportUrl();
std::string UpdateManifestUrl(const TOrvaneManager& manager);
// "/api/suite/<slug>" + `path` on the service at ApiBaseUrl (team sync).
std::string SuiteUrl(const TOrvaneManager& manager, const std::string& path);
// The same on the built-in service address, which cloud backups always use.
std::string BuiltInSuiteUrl(const TOrvaneManager& manager, const std::string& path);

// POSTs the object as JSON to `url`; the JSON exchange of the workspace's web calls.
JsonReply PostProductJson(const TOrvaneManager& manager, const std::string& url, const boost::json::object& body);
