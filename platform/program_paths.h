#pragma once

#include "common/status.h"

#include <string>

// The folder of the running executable, absolute, ending in "/".
std::string ExecutableFolder();
// `folder` with exactly one trailing "/" added when it has none.
std::string WithTrailingSlash(std::string folder);

// Where the engine finds its program and keeps what it writes. A portable copy
// keeps both in one folder; an installed package keeps its program read-only
// and the data, updates and backups folders under the user's home.
struct ProgramFolders {
    std::string program;  // the executable, its window libraries and "ui/"; ends in "/"
    std::string written;  // holds "data/", "updates/" and "backups/"; ends in "/"
    bool installed = false;  // the program is not this account's to replace

    static ProgramFolders Portable(const std::string& folder);
};

// True when the program folder cannot be written by this account, or lies under
// "/usr/", where only the package manager may change files (root included).
bool IsInstalledProgramFolder(const std::string& programFolder);
// "$XDG_DATA_HOME/orvane-music/" when that variable holds an absolute path, else
// "$HOME/.local/share/orvane-music/".
std::string UserDataFolder();
// The portable layout when the program folder is writable, else the installed one
// with the written folders in UserDataFolder().
ProgramFolders LocateProgramFolders(const std::string& programFolder);

// Makes the program's data folder readable by this account only (0700, created
// when missing) and takes the group and other permissions off the files already
// in it, so settings that hold secrets written by older versions are protected too.
Status ProtectDataFolder(const std::string& dataFolder);
