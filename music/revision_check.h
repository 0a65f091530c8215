#pragma once

#include "lib/http/http_message.h"
#include "music/music_db.h"

#include <boost/json/object.hpp>

#include <functional>
#include <string>
#include <vector>

// Saves of state sections may name the revision the sender's copy was based on, in the
// body member "ifRevision": a number for a save that writes one section, or an object
// of section names and numbers. When a named revision is no longer the stored one the
// save is refused with 409 and the section as it now is:
//   {"ok":false,"error":"...","section":"playlists","revision":8,"value":[...]}
// and nothing is written. A save that names revisions is answered with the new ones:
//   {"ok":true,"revisions":{"playlists":9}}
// A save that names none is answered as before.
inline constexpr std::string_view kIfRevisionMember = "ifRevision";

// The sections a POST "/api/state/put" body writes (known names only, lower-cased).
std::vector<std::string> SectionsWrittenByPut(const boost::json::object& body);

// Runs `save` when the body's revisions are current, and answers for it (400 with the
// message when it fails). The caller holds the request lock.
void SaveIfCurrent(TMusicDB& store, const boost::json::object* body, const std::vector<std::string>& sections,
                   const std::function<Status()>& save, web::Response& response);

// GET "/api/state/section?name=<section>": {"ok":true,"section":...,"revision":N,"value":...}.
void AnswerSectionRead(TMusicDB& store, std::string_view name, web::Response& response);
