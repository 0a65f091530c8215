#include "workspace/core/orvane_manager.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"

namespace {

bool HasKind(const boost::json::value& value, DocumentKind kind) {
    return kind == DocumentKind::Object ? value.is_object() : value.is_array();
}

boost::json::value EmptyOfKind(DocumentKind kind) {
    if (kind == DocumentKind::Object) return boost::json::object();
    return boost::json::array();
}

}  // namespace

boost::json::value TOrvaneManager::LoadDocument(const std::string& path, DocumentKind kind,
                                                const std::function<boost::json::value()>& makeDefault) {
    std::optional<std::string> text;
    {
        std::lock_guard guard(Lock);
        text = ReadWholeFile(path);
    }
    if (text) {
        auto parsed = ParseJson(*text);
        if (parsed && HasKind(*parsed, kind)) return std::move(*parsed);
    }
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
    entries.insert(entries.begin(), entry);
    while (entries.size() > cap) entries.pop_back();
    return SaveDocument(path, document);
}
