#pragma once

#include <string>

// Before anything is written at start: makes "data/" private to this account
// (tightening an existing folder and its files) and deletes the temporary files
// that whole-file writes leave behind when the engine is killed mid-write, in
// every folder the engine writes such files to. Other files are left alone.
void PrepareProgramFolders(const std::string& baseFolder);
