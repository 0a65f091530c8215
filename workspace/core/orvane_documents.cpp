/*
 * Reads and writes the JSON documents, with a cache of parsed values keyed by path. A read
 * compares the file's present identity with the cached one and parses again only when they differ
 * or the file changed very recently. Saves leave the cache alone; the next read notices the new
 * identity. Lock is re-entrant, so the log helper can hold it across its own load and save.
 */
#include "workspace/core/orvane_manager.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"

#include <sys/stat.h>

#include <ctime>

namespace {

// File times have the granularity of a clock tick, so a file changed in place
// twice within one tick can keep its identity. A file changed this recently
// is therefore read again rather than trusted to the cache.
constexpr int64_t kSettledAfterSeconds = 2;

bool RecentlyChanged(const struct stat& info) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared: a change at 10.9 counts as recent until 12.0. A change time
    // ahead of the clock gives a negative difference and counts as recent too.
    return now.tv_sec - info.st_ctim.tv_sec < kSettledAfterSeconds;
}

bool HasKind(const boost::json::value& value, DocumentKind kind) {
    return kind == DocumentKind::Object ? value.is_object() : value.is_array();
}

boost::json::value EmptyOfKind(DocumentKind kind) {
    if (kind == DocumentKind::Object) return boost::json::object();
    return boost::json::array();
}

}  // namespace

std::shared_ptr<const boost::json::value> TOrvaneManager::SharedDocument(const std::string& path, DocumentKind kind) {
    std::lock_guard guard(Lock);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        documentCache_.erase(path);
        return nullptr;
    }
    // Taken before the file is read: if the file is replaced in between, the newer content is kept
    // under the older identity and the next call reads again.
    const FileIdentity identity{info.st_dev,         info.st_ino,         static_cast<uint64_t>(info.st_size),
                                info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    auto cached = documentCache_.find(path);
    if (cached != documentCache_.end() && (!(cached->second.identity == identity) || RecentlyChanged(info))) {
        documentCache_.erase(cached);
        cached = documentCache_.end();
    }
    if (cached == documentCache_.end()) {
        auto text = ReadWholeFile(path);
        auto parsed = text ? ParseJson(*text) : std::nullopt;
        // A failed read or parse is not cached, so the next call tries again.
        if (!parsed) return nullptr;
        auto value = std::make_shared<const boost::json::value>(std::move(*parsed));
        cached = documentCache_.emplace(path, CachedDocument{identity, std::move(value)}).first;
    }
    // Tested after caching, so a document of the other kind stays cached for callers that ask for
    // that kind.
    if (!HasKind(*cached->second.value, kind)) return nullptr;
    return cached->second.value;
}

boost::json::value TOrvaneManager::LoadDocument(const std::string& path, DocumentKind kind,
                                                const std::function<boost::json::value()>& makeDefault) {
    if (auto shared = SharedDocument(path, kind)) return *shared;
    if (makeDefault) {
        boost::json::value fallback = makeDefault();
        if (HasKind(fallback, kind)) return fallback;
    }
    return EmptyOfKind(kind);
}

Status TOrvaneManager::SaveDocument(const std::string& path, const boost::json::value& value) {
    const std::string text = JsonTextIndented(value);
    std::lock_guard guard(Lock);
    return WriteFileAtomic(path, text);
}

Status TOrvaneManager::PrependLogEntry(const std::string& path, const boost::json::object& entry, size_t cap) {
    std::lock_guard guard(Lock);
    boost::json::value document = LoadDocument(path, DocumentKind::Array);
    auto& entries = document.as_array();
    // With a cap of 3, adding d to [c, b, a] gives [d, c, b, a], and the loop then drops a.
    entries.insert(entries.begin(), entry);
    while (entries.size() > cap) entries.pop_back();
    return SaveDocument(path, document);
}
