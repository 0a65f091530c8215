#include "platform/program_paths.h"

#include "platform/file_io.h"

#include <filesystem>
#include <system_error>

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string ExecutableFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) executable = std::filesystem::absolute("orvane-music", error);
    return WithTrailingSlash(executable.parent_path().string());
}

Status ProtectDataFolder(const std::string& dataFolder) {
    if (Status made = EnsurePrivateFolder(dataFolder); !made.ok) return made;
    TightenFilesIn(dataFolder);
    return Status::Success();
}
