#pragma once

#include "common/status.h"
#include "workspace/backup/byte_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOrvaneManager;

// The plaintext of a backup: one compact JSON object
//   {"magic","appSlug","appName","version","createdAt","machineId","files":[...]}
// whose files each carry "name","kind","size","sha256","dataBase64".

inline constexpr char kArchiveMagic[] = "ORVANE_BACKUP_ARCHIVE_V1";

// What an archive is made from: the data folder, a folder for temporary
// copies, and who made it.
struct ArchiveOrigin {
    std::string dataFolder;       // ends in "/"
    std::string temporaryFolder;  // ends in "/"
    std::string appSlug;
    std::string appName;
    std::string machineId;
};
ArchiveOrigin ArchiveOriginOf(const TOrvaneManager& manager);

// True for the data-folder entries a backup packs: databases (".sqlite3",
// ".db") and JSON documents, except database side files, ".bak" copies, the
// backup configuration (it holds the password) and the notification log.
bool IsPackedName(const std::string& fileName);

// Writes the archive to `out` file by file (databases through snapshots), so
// no more than one piece of a file is in memory. The number of packed files;
// files that cannot be copied or read are left out.
Status WriteBackupArchive(const ArchiveOrigin& origin, ByteSink& out, size_t& packedFiles);

struct BuiltArchive {
    std::string text;
    size_t packedFiles = 0;
};
// The same archive as one text.
BuiltArchive BuildBackupArchive(const ArchiveOrigin& origin);

// One element of "files" as a restore sees it, its content decoded into a
// temporary file in the check pass.
struct StagedEntry {
    bool isObject = false;
    std::string name;  // raw "name"
    std::string kind;
    std::string sha256;
    std::string stagedPath;  // the decoded content ("" when there was no text)
    std::string actualSha256;
    bool decoded = true;
};

// The archive as parsed by ArchiveStager.
struct StagedArchive {
    ~StagedArchive();  // deletes the staged files
    bool isObject = false;
    bool hasMagic = false;
    std::string magic;
    std::string appSlug;
    std::string version;
    std::string createdAt;
    bool hasFiles = false;  // "files" is an array
    std::vector<StagedEntry> entries;
};

// Parses archive text as it streams in, without holding it: the small members
// are kept, every file's Base64 content is decoded into its own temporary file
// in `temporaryFolder` while its SHA-256 is computed.
class ArchiveStager : public ByteSink {
public:
    ArchiveStager(std::string temporaryFolder, StagedArchive& archive);
    ~ArchiveStager() override;
    Status Write(std::string_view text) override;
    // False when the text was not one valid JSON value.
    bool Finish();

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    bool failed_ = false;
};
