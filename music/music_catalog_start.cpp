// The first tracks of the catalogue, read without reading the rest: a screen shows them while
// the whole state (megabytes for a large catalogue) is still on its way.
#include "music/music_db.h"

#include "lib/json/json_stream_rewriter.h"

Status TMusicDB::GetCatalogStart(size_t count, std::string& out) {
    sqlite::BlobReader reader;
    bool present = false;
    if (Status opened = OpenSectionReader("catalog", reader, present); !opened.ok) return opened;
    std::vector<std::string> tracks;
    if (present && count > 0) {
        const std::vector<std::string> dropped(kPrivateTrackMembers.begin(), kPrivateTrackMembers.end());
        JsonArrayWalker walker({}, dropped, [&](std::string_view element, const std::vector<std::string>&) {
            if (tracks.size() < count) tracks.emplace_back(element);
        });
        // The walk stops once enough tracks are in: the rest of the section is never read.
        // Its end is not checked either, so a section broken further on still shows its start
        // here (the whole state then reads it as its default).
        Status read = StreamSection(reader, Trimming::Trimmed,
                                    [&](std::string_view chunk) { return walker.Write(chunk) && tracks.size() < count; });
        if (!read.ok) return read;
    }
    out = "{\"ok\":true,\"tracks\":[";
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (i) out += ',';
        out += tracks[i];
    }
    out += "]}";
    return Status::Success();
}
