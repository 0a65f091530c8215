#pragma once

#include "common/status.h"

#include <string>

// The folder of the running executable, absolute, ending in "/".
std::string ExecutableFolder();
// `folder` with exactly one trailing "/" added when it has none.
std::string WithTrailingSlash(std::string folder);

// Makes the program's data folder readable by this account only (0700, created
// when missing) and takes the group and other permissions off the files already
// in it, so settings that hold secrets written by older versions are protected too.
Status ProtectDataFolder(const std::string& dataFolder);
