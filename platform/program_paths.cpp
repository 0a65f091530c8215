/*
 * Decides where the program lives and where it may write. LocateProgramFolders starts from the
 * portable layout and swaps in the per-user data folder only when the program folder counts as
 * installed. Paths are joined by plain concatenation, so a folder passes through WithTrailingSlash
 * before a name is appended.
 */
#include "platform/program_paths.h"

#include "common/text.h"
#include "platform/file_io.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kUserDataName[] = "orvane-music/";

}  // namespace

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string ExecutableFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Reached only when the link cannot be read; the name is then resolved against the working
    // directory.
    if (error) executable = std::filesystem::absolute("orvane-music", error);
    return WithTrailingSlash(executable.parent_path().string());
}

ProgramFolders ProgramFolders::Portable(const std::string& folder) {
    const std::string base = WithTrailingSlash(folder);
    return {base, base, false};
}

bool IsInstalledProgramFolder(const std::string& programFolder) {
    // A folder that does not exist also counts as installed, because access() fails for it.
    return StartsWith(programFolder, "/usr/") || ::access(programFolder.c_str(), W_OK) != 0;
}

std::string UserDataFolder() {
    const char* configured = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid for XDG variables and are ignored.
    if (configured && configured[0] == '/') return WithTrailingSlash(configured) + kUserDataName;
    const char* home = std::getenv("HOME");
    // HOME=/home/ann gives /home/ann/.local/share/orvane-music/; an unset or empty HOME falls back
    // to the working directory.
    return WithTrailingSlash(home && *home ? home : ".") + ".local/share/" + kUserDataName;
}

ProgramFolders LocateProgramFolders(const std::string& programFolder) {
    ProgramFolders folders = ProgramFolders::Portable(programFolder);
    if (!IsInstalledProgramFolder(folders.program)) return folders;
    folders.written = UserDataFolder();
    folders.installed = true;
    return folders;
}

Status ProtectDataFolder(const std::string& dataFolder) {
    if (Status made = EnsurePrivateFolder(dataFolder); !made.ok) return made;
    TightenFilesIn(dataFolder);
    return Status::Success();
}
