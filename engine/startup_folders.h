#pragma once

#include "platform/program_paths.h"

#include <string>

// Before anything is written at start: creates the folders the engine writes to
// ("data/", "updates/" and "backups/", each 0700 when it is new; the user's data
// folder of an installed program 0700 too), makes "data/" private to this account
// (tightening an existing folder and its files) and deletes the temporary files
// that whole-file writes leave behind when the engine is killed mid-write, in
// every folder the engine writes such files to. Other files are left alone.
// False, with the reason printed, when "data/" cannot be made.
bool PrepareProgramFolders(const ProgramFolders& folders);
