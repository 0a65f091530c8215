#include "engine/startup_folders.h"

#include "platform/file_io.h"
#include "platform/program_paths.h"

#include <cstdio>

namespace {

// The folders under the program folder where the engine writes files whole.
constexpr const char* kWrittenFolders[] = {"data/", "data/media/", "data/icon_cache/", "updates/", "backups/"};

}  // namespace

void PrepareProgramFolders(const std::string& baseFolder) {
    if (Status protectedData = ProtectDataFolder(baseFolder + "data/"); !protectedData.ok)
        std::fprintf(stderr, "[OrvaneCode] %s\n", protectedData.message.c_str());
    for (const char* folder : kWrittenFolders) RemoveLeftoverTemporaryFiles(baseFolder + folder);
}
