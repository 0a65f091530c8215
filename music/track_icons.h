#pragma once

#include "lib/http/http_message.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

// Small embedded artwork served at "/api/track-icon/<key>": a JSON object of
// keys to data URLs, read once at start-up and only read afterwards.
class TrackIconTable {
public:
    // A missing, empty, unparsable or non-object file leaves the table absent.
    void Load(const std::string& path);
    bool IsLoaded() const { return table_.has_value(); }
    // Fills the response and returns true, or returns false for a 404.
    bool Serve(std::string_view key, web::Response& response) const;

private:
    std::optional<boost::json::object> table_;
};
