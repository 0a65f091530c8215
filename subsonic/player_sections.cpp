/*
 * Reads and changes a state section through the player's own request interface, called in process.
 * ReadCopy fetches a value with its revision. EditPlayerSection runs the edit on that copy and
 * posts the result under the same revision; a refusal brings the newer copy, on which the edit
 * runs again.
 */
#include "subsonic/player_sections.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/local_player.h"

#include <boost/json/object.hpp>

namespace json = boost::json;

namespace subsonic {
namespace {

// Saves that keep meeting newer copies give up after this many tries, as the screens do.
constexpr int kSaveAttempts = 8;
// HTTP 409 Conflict: the section has moved past the revision the save was based on.
constexpr int kStale = 409;

// The two belong together: a save under `revision` claims that it was made from `value`.
struct SectionCopy {
    json::value value;
    int64_t revision = 0;
};

// Reads "value" and "revision" from a section answer (the read, or a refused save).
bool TakeCopy(const json::object& answer, SectionCopy& copy) {
    // Without a "value" the copy stays as it was, and the caller reports a failure. A missing
    // revision is read as 0.
    const auto found = answer.find("value");
    if (found == answer.end()) return false;
    copy.value = found->value();
    copy.revision = GetInt(answer, "revision", 0);
    return true;
}

std::string AnswerError(const std::optional<json::object>& answer, std::string_view fallback) {
    const std::string error = answer ? GetString(*answer, "error") : std::string();
    return error.empty() ? std::string(fallback) : error;
}

Status ReadCopy(LocalPlayer& player, std::string_view name, SectionCopy& copy) {
    web::Request request;
    request.method = "GET";
    request.path = "/api/state/section";
    request.query = "name=" + std::string(name);  // a known section name: nothing to encode
    const std::optional<web::Response> response = player.Call(request);
    if (!response) return Status::Failure("The player is not running.");
    // Parsed before the status is looked at, so that a failed read can quote the player's own
    // error text.
    const auto answer = ParseJsonObject(response->body);
    if (response->status != 200 || !answer || !TakeCopy(*answer, copy))
        return Status::Failure(AnswerError(answer, "The player's " + std::string(name) + " could not be read."));
    return Status::Success();
}

}  // namespace

Status ReadPlayerSection(LocalPlayer& player, std::string_view name, json::value& value) {
    SectionCopy copy;
    if (Status read = ReadCopy(player, name, copy); !read.ok) return read;
    value = std::move(copy.value);
    return Status::Success();
}

Status EditPlayerSection(LocalPlayer& player, std::string_view name, const SectionEdit& edit) {
    SectionCopy copy;
    if (Status read = ReadCopy(player, name, copy); !read.ok) return read;
    // No end condition here: each pass either returns or goes round with a newer copy.
    for (int attempt = 1;; ++attempt) {
        std::optional<json::value> changed = edit(copy.value);
        if (!changed) return Status::Success();  // this copy already has the change
        json::object body;
        body["section"] = json::string_view(name.data(), name.size());
        body["value"] = std::move(*changed);
        body["ifRevision"] = copy.revision;
        web::Request request;
        request.method = "POST";
        request.path = "/api/state/put";
        request.body = JsonText(body);
        const std::optional<web::Response> response = player.Call(request);
        if (!response) return Status::Failure("The player is not running.");
        const auto answer = ParseJsonObject(response->body);
        if (response->status == 200 && answer && GetBool(*answer, "ok", false)) return Status::Success();
        // TakeCopy does work inside this test: it loads the newer copy for the next pass. Refusals
        // 1 to 7 try again and the eighth gives up. Any other status, or a refusal without a
        // value, fails at once.
        if (response->status != kStale || !answer || !TakeCopy(*answer, copy) || attempt >= kSaveAttempts)
            return Status::Failure(AnswerError(answer, "The player's " + std::string(name) + " could not be saved."));
    }
}

}  // namespace subsonic
