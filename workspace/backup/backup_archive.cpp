/*
 * Turns the files of a data folder into one JSON text and parses such a text back into temporary
 * files. WriteBackupArchive walks the folder, filters by name and appends one entry per file to
 * the sink, starting an entry once its source has proved readable. In the other direction
 * ArchiveStager feeds pieces of text to a Boost.JSON parser, whose StagingHandler tracks its place
 * with a stack of roles and fills the caller's StagedArchive. That archive is held by reference,
 * so it must outlive the stager. Write takes the pieces in text order, then Finish tells whether
 * the text was complete.
 */
#include "workspace/backup/backup_archive.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/crypto/base64.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/backup/backup_container.h"
#include "workspace/backup/database_snapshot.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

#include <boost/json/basic_parser_impl.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using boost::system::error_code;

// 786,432 bytes become 1,048,576 Base64 characters without padding, so the encoded pieces join
// into one valid text. A size not divisible by 3 would put "=" in the middle.
constexpr size_t kReadPieceBytes = 3u << 18;  // whole groups of 3 for Base64
constexpr size_t kSmallMemberCap = 4096;      // names, kinds, digests, dates

bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool IsDatabaseName(std::string_view lower) { return EndsWith(lower, ".sqlite3") || EndsWith(lower, ".db"); }

void RemoveFile(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

// Leaves the "files" array open; WriteBackupArchive closes it with "]}" after the last entry.
std::string ArchiveHead(const ArchiveOrigin& origin) {
    std::string head = "{\"magic\":";
    AppendJsonString(head, kArchiveMagic);
    head += ",\"appSlug\":" + JsonQuote(origin.appSlug);
    head += ",\"appName\":" + JsonQuote(origin.appName);
    head += ",\"version\":" + JsonQuote(kAppVersion);
    head += ",\"createdAt\":" + JsonQuote(LocalNow());
    head += ",\"machineId\":" + JsonQuote(origin.machineId);
    return head + ",\"files\":[";
}

// Ends inside the opened "dataBase64" string. The caller appends the Base64, which needs no JSON
// escaping, and then closes string and object.
std::string EntryHead(const std::string& name, std::string_view kind, uint64_t size, const std::string& sha256) {
    return "{\"name\":" + JsonQuote(name) + ",\"kind\":" + JsonQuote(kind) + ",\"size\":" + std::to_string(size) +
           ",\"sha256\":" + JsonQuote(sha256) + ",\"dataBase64\":\"";
}

// A database entry from a snapshot file, its Base64 written piece by piece.
std::optional<Status> WriteDatabaseEntry(const ArchiveOrigin& origin, const fs::path& path, ByteSink& out,
                                         bool first) {
    // An empty result means nothing was written and the file can be skipped. A failed Status means
    // the text is cut off inside the archive, so the whole archive has to be given up.
    const auto copy = SnapshotDatabaseToFile(path.string(), origin.temporaryFolder);
    if (!copy) return std::nullopt;
    // Deletes the snapshot on every way out. The stream below is declared later and therefore
    // destroyed first, so the file is closed before it is removed.
    struct Remove {
        std::string path;
        ~Remove() { RemoveFile(path); }
    } removeCopy{*copy};
    std::error_code error;
    // Size and digest stand in front of the content in the entry, so the snapshot is read once for
    // the digest and a second time for the data.
    const uint64_t size = fs::file_size(*copy, error);
    const std::string sha256 = FileSha256Hex(*copy);
    std::ifstream in(*copy, std::ios::binary);
    if (error || sha256.empty() || !in) return std::nullopt;
    if (Status status = out.Write((first ? "" : ",") + EntryHead(path.filename().string(), "sqlite", size, sha256));
        !status.ok)
        return status;
    std::string piece(kReadPieceBytes, '\0');
    // The last read comes up short and sets the stream's fail state, yet gcount still tells what
    // arrived: a file of 786,532 bytes gives one full piece, then 100 bytes, then the loop ends. A
    // file of exactly one piece ends through the zero count.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) break;
        if (Status status = out.Write(Base64Encode(std::string_view(piece.data(), count))); !status.ok) return status;
    }
    // The entry is already begun: a failed read cannot leave it out any more.
    if (in.bad()) return Status::Failure("Could not read " + *copy);
    return out.Write("\"}");
}

// Holds the whole document in memory and writes the entry in one call, so an unreadable file is
// found before anything reaches the output.
std::optional<Status> WriteDocumentEntry(const fs::path& path, ByteSink& out, bool first) {
    const auto content = ReadFileBytes(path.string());
    if (!content) return std::nullopt;
    std::string entry = (first ? "" : ",") +
                        EntryHead(path.filename().string(), "json", content->size(), Sha256Hex(*content));
    entry += Base64Encode(*content);
    entry += "\"}";
    return out.Write(entry);
}

}  // namespace

// The fields are filled by position and hold strings throughout, so swapping two of them would
// still compile. Keep the order of ArchiveOrigin.
ArchiveOrigin ArchiveOriginOf(const TOrvaneManager& manager) {
    return {manager.BaseDir + kDataFolder + "/", manager.UpdatesFolder(), manager.AppSlug, manager.AppName,
            manager.MachineId};
}

bool IsPackedName(const std::string& fileName) {
    const std::string lower = ToLowerAscii(fileName);
    for (std::string_view side : {"-wal", "-shm", "-journal", ".bak"})
        if (EndsWith(lower, side)) return false;
    // The lower-cased name is compared, so both constants must be lower case themselves or the
    // files would be packed.
    if (lower == kBackupConfigDocument || lower == kNotificationsDocument) return false;
    return IsDatabaseName(lower) || EndsWith(lower, ".json");
}

Status WriteBackupArchive(const ArchiveOrigin& origin, ByteSink& out, size_t& packedFiles) {
    packedFiles = 0;
    if (Status status = out.Write(ArchiveHead(origin)); !status.ok) return status;
    std::error_code error;
    // The error_code forms keep file system errors from throwing. A folder that cannot be opened
    // gives an end iterator, and the result is an archive with no entries and a count of 0.
    for (fs::directory_iterator entry(origin.dataFolder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code kindError;
        if (!entry->is_regular_file(kindError)) continue;
        const std::string name = entry->path().filename().string();
        if (!IsPackedName(name)) continue;
        // The count decides about the comma. It grows only after an entry was written, so if the
        // first file is skipped, the next one still counts as first and the array does not begin
        // with ",".
        const bool first = packedFiles == 0;
        const auto written = IsDatabaseName(ToLowerAscii(name)) ? WriteDatabaseEntry(origin, entry->path(), out, first)
                                                                 : WriteDocumentEntry(entry->path(), out, first);
        if (!written) continue;
        if (!written->ok) return *written;
        ++packedFiles;
    }
    return out.Write("]}");
}

// Unlike the streaming form, this keeps the whole text in memory, about four thirds of the packed
// bytes.
BuiltArchive BuildBackupArchive(const ArchiveOrigin& origin) {
    BuiltArchive archive;
    StringSink sink(archive.text);
    (void)WriteBackupArchive(origin, sink, archive.packedFiles);
    return archive;
}

// The staged files live as long as this object, so a restore must take their content before it
// goes away. A copy would name the same paths and delete them as well; hand the archive on by
// reference.
StagedArchive::~StagedArchive() {
    for (const StagedEntry& entry : entries)
        if (!entry.stagedPath.empty()) RemoveFile(entry.stagedPath);
}

namespace {

// Top is the outermost object, Files the array under its "files" key, and Entry an object directly
// in that array. Everything else is Other, so a "name" or "files" nested deeper is parsed but has
// no effect.
enum class Role { Top, Files, Entry, Other };

// Keeps the members a restore needs and decodes file contents to disk.
class StagingHandler {
public:
    // Boost.JSON requires these limits from a handler. They are lifted because file contents
    // arrive as very long strings that are never held whole; the members that are held are bounded
    // by kSmallMemberCap.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    StagingHandler(std::string temporaryFolder, StagedArchive& archive)
        : folder_(std::move(temporaryFolder)), archive_(archive) {}
    // Parsing may stop in the middle of a file's content. The partial file is closed here and
    // deleted later by StagedArchive, which already knows its path.
    ~StagingHandler() { CloseStaging(); }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_object_begin(error_code&) {
        Role role = Role::Other;
        if (stack_.empty()) {
            archive_.isObject = true;
            role = Role::Top;
        } else if (Current() == Role::Files) {
            archive_.entries.emplace_back().isObject = true;
            role = Role::Entry;
        }
        // An entry object has just added its StagedEntry, so it is announced as Container to keep
        // BeforeValue from adding a second one.
        BeforeValue(role == Role::Other ? ValueKind::Other : ValueKind::Container);
        stack_.push_back({role, {}});
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        stack_.pop_back();
        return true;
    }
    bool on_array_begin(error_code&) {
        Role role = Role::Other;
        if (!stack_.empty() && Current() == Role::Top && stack_.back().key == "files") {
            archive_.hasFiles = true;
            role = Role::Files;
        } else {
            // Reached for an array in any other place. Directly inside "files" it counts as an
            // element that is not an object; as the value of a kept member it clears that member.
            BeforeValue(ValueKind::Other);
        }
        stack_.push_back({role, {}});
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        stack_.pop_back();
        return true;
    }

    bool on_key_part(json::string_view part, std::size_t, error_code&) {
        // A key can be split between two pieces of input: "data" then "Base64". The first part
        // replaces the previous key, later parts are appended, and on_key ends the sequence.
        if (!stack_.empty()) Append(stack_.back().key, part, keyStarted_);
        return true;
    }
    bool on_key(json::string_view part, std::size_t, error_code&) {
        if (!stack_.empty()) Append(stack_.back().key, part, keyStarted_);
        keyStarted_ = false;
        return true;
    }

    bool on_string_part(json::string_view part, std::size_t, error_code& ec) { return StringPiece(part, false, ec); }
    bool on_string(json::string_view part, std::size_t, error_code& ec) { return StringPiece(part, true, ec); }

    // Ignored, because the complete number is reported once more at its end and Scalar must run
    // once per value; a second run would add a second entry inside "files".
    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, error_code&) { return Scalar(); }
    bool on_uint64(std::uint64_t, json::string_view, error_code&) { return Scalar(); }
    bool on_double(double, json::string_view, error_code&) { return Scalar(); }
    bool on_bool(bool, error_code&) { return Scalar(); }
    bool on_null(error_code&) { return Scalar(); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    // One open object or array. The innermost is at the back of the stack and decides what the
    // next value means.
    struct Level {
        Role role;
        std::string key;  // the member whose value comes next (objects only)
    };
    enum class ValueKind { String, Container, Other };

    Role Current() const { return stack_.back().role; }

    // Clears the target at the first part, so a repeated member replaces the earlier one. The cap
    // is tested before a part is added, which bounds the result at 8,191 bytes: 4,095 held plus
    // 4,096 more.
    static void Append(std::string& target, json::string_view part, bool& started) {
        if (!started) target.clear();
        started = true;
        if (target.size() < kSmallMemberCap) target.append(part.data(), std::min(part.size(), kSmallMemberCap));
    }

    // A value that is not a string replaces what a member of that name held.
    void BeforeValue(ValueKind kind) {
        if (stack_.empty()) return;
        // Keeps entries in step with the elements of the array: [{...},"x",5] gives three entries,
        // the last two with isObject false.
        if (Current() == Role::Files && kind != ValueKind::Container) archive_.entries.emplace_back();
        if (kind == ValueKind::String) return;
        if (Current() == Role::Top) {
            const std::string& key = stack_.back().key;
            if (key == "files") archive_.hasFiles = false;
            // With {"magic":"A","magic":null} the string sets hasMagic, and the null then takes it
            // back and empties the text.
            if (key == "magic") archive_.hasMagic = false;
            if (SmallTopMember(key)) SmallTopMember(key)->clear();
        } else if (Current() == Role::Entry) {
            if (std::string* field = SmallEntryMember(stack_.back().key)) field->clear();
        }
    }

    bool Scalar() {
        BeforeValue(ValueKind::Other);
        return true;
    }

    std::string* SmallTopMember(const std::string& key) {
        if (key == "magic") return &archive_.magic;
        if (key == "appSlug") return &archive_.appSlug;
        if (key == "version") return &archive_.version;
        if (key == "createdAt") return &archive_.createdAt;
        return nullptr;
    }
    // The pointer leads into the last element of a vector and is good only until the next entry is
    // added. Callers must be inside an Entry, so that the vector is not empty.
    std::string* SmallEntryMember(const std::string& key) {
        StagedEntry& entry = archive_.entries.back();
        if (key == "name") return &entry.name;
        if (key == "kind") return &entry.kind;
        if (key == "sha256") return &entry.sha256;
        return nullptr;
    }

    // Handles a string that comes in one or more parts. BeforeValue runs at the first part only,
    // and the flag is reset with the last, ready for the next string. An empty string is a single
    // part that is both first and last.
    bool StringPiece(json::string_view part, bool last, error_code& ec) {
        if (!stringStarted_) BeforeValue(ValueKind::String);
        const bool first = !stringStarted_;
        stringStarted_ = !last;
        if (stack_.empty()) return true;
        std::string* target = nullptr;
        if (Current() == Role::Top) {
            target = SmallTopMember(stack_.back().key);
            if (stack_.back().key == "magic" && first) archive_.hasMagic = true;
        } else if (Current() == Role::Entry) {
            if (stack_.back().key == "dataBase64") return StageData(part, first, last, ec);
            target = SmallEntryMember(stack_.back().key);
        }
        if (target) {
            bool started = !first;
            Append(*target, part, started);
        }
        return true;
    }

    bool StageData(json::string_view part, bool first, bool last, error_code& ec) {
        StagedEntry& entry = archive_.entries.back();
        if (first) {
            // A repeated "dataBase64" in one entry starts over, so the file from the earlier value
            // is removed before its path is overwritten.
            if (!entry.stagedPath.empty()) RemoveFile(entry.stagedPath);
            // Stored before the file is created, so StagedArchive can delete it even when a later
            // step fails. The entry's position, counted from 1, goes into the path request.
            entry.stagedPath = TemporaryCopyPath(folder_, "restore", std::to_string(archive_.entries.size()));
            staging_ = std::make_unique<TemporaryFileSink>();
            digest_ = std::make_unique<Sha256Stream>();
            decoder_ = Base64StreamDecoder();
            if (!staging_->Create(entry.stagedPath).ok) return Fail(ec);
            staging_->Keep();
        }
        decoded_.clear();
        decoder_.Feed(std::string_view(part.data(), part.size()), decoded_);
        // Must come before the digest and the write, since it can still add the last decoded
        // bytes. Bad Base64 is noted in the entry and does not stop the parsing.
        if (last) entry.decoded = decoder_.Finish(decoded_);
        digest_->Update(decoded_);
        if (!staging_->Write(decoded_).ok) return Fail(ec);
        if (last) {
            // The digest covers the decoded bytes. It is only recorded next to the "sha256" the
            // archive claims; comparing the two is left to the reader of the entry.
            entry.actualSha256 = digest_->Hex();
            if (!staging_->Close().ok) return Fail(ec);
            staging_.reset();
        }
        return true;
    }

    // Boost.JSON expects a handler that returns false to set the error code as well.
    bool Fail(error_code& ec) {
        ec = json::error::exception;
        return false;
    }

    void CloseStaging() {
        if (staging_) (void)staging_->Close();
        staging_.reset();
    }

    std::string folder_;
    StagedArchive& archive_;
    std::vector<Level> stack_;
    bool keyStarted_ = false;
    bool stringStarted_ = false;
    std::unique_ptr<TemporaryFileSink> staging_;
    std::unique_ptr<Sha256Stream> digest_;
    Base64StreamDecoder decoder_;
    std::string decoded_;
};

using StagingParser = json::basic_parser<StagingHandler>;

}  // namespace

struct ArchiveStager::Parser {
    // The arguments after the options are passed by basic_parser to the constructor of
    // StagingHandler.
    Parser(std::string folder, StagedArchive& archive) : parser(EngineParseOptions(), std::move(folder), archive) {}
    StagingParser parser;
};

ArchiveStager::ArchiveStager(std::string temporaryFolder, StagedArchive& archive)
    : parser_(std::make_unique<Parser>(std::move(temporaryFolder), archive)) {}

ArchiveStager::~ArchiveStager() = default;

Status ArchiveStager::Write(std::string_view text) {
    // A parser that reported an error cannot go on, so the first failure is kept and refuses all
    // later text.
    if (failed_) return Status::Failure(kNotABackupReason);
    while (!text.empty() && !parser_->parser.done()) {
        error_code ec;
        // The true says that more text may follow, so a piece that ends in the middle of a value
        // is not an error.
        const size_t used = parser_->parser.write_some(true, text.data(), text.size(), ec);
        if (ec) {
            failed_ = true;
            return Status::Failure(kNotABackupReason);
        }
        text.remove_prefix(used);
    }
    // After the value only white space may follow.
    if (TrimView(text).size() != 0) failed_ = true;
    return failed_ ? Status::Failure(kNotABackupReason) : Status::Success();
}

bool ArchiveStager::Finish() {
    if (failed_) return false;
    if (!parser_->parser.done()) {
        error_code ec;
        // Tells the parser that the text has ended. This completes a value that could have gone
        // on, such as a bare number, and turns an unclosed object into an error.
        parser_->parser.write_some(false, nullptr, 0, ec);
        if (ec || !parser_->parser.done()) failed_ = true;
    }
    return !failed_;
}
