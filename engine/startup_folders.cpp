#include "engine/startup_folders.h"

#include "platform/file_io.h"

#include <cstdio>
#include <filesystem>

namespace {

// The folders the engine writes files whole to, under the written folder.
constexpr const char* kWrittenFolders[] = {"data/", "data/media/", "data/icon_cache/", "updates/", "backups/"};
// Created private when missing; an existing one the user opened up stays as it is.
constexpr const char* kPrivateWhenNew[] = {"updates/", "backups/"};

void Report(const Status& status) {
    if (!status.ok) std::fprintf(stderr, "[OrvaneCode] %s\n", status.message.c_str());
}

void CreatePrivateWhenMissing(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) Report(EnsurePrivateFolder(folder));
}

}  // namespace

bool PrepareProgramFolders(const ProgramFolders& folders) {
    if (folders.installed) CreatePrivateWhenMissing(folders.written);
    const Status data = ProtectDataFolder(folders.written + "data/");
    Report(data);
    for (const char* folder : kPrivateWhenNew) CreatePrivateWhenMissing(folders.written + folder);
    for (const char* folder : kWrittenFolders) RemoveLeftoverTemporaryFiles(folders.written + folder);
    return data.ok;
}
