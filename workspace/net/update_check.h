#pragma once

#include <functional>
#include <string>
#include <string_view>

class TOrvaneManager;

// The program's self-update: the manifest of the product web service is read,
// a newer program file is downloaded, tested against the manifest's SHA-256
// digest and staged in "updates/" under a fixed name, with a script that
// swaps it in once the engine has ended.

// 1, 0 or -1 as `a` is newer than, the same as or older than `b`: the first
// three dot-separated numbers count (a leading "v" is dropped, a part that is
// missing or not a number counts 0).
int CompareVersions(std::string_view a, std::string_view b);

// One update check (the last step of the background cycle). False when the
// manifest could not be fetched; every other outcome is in the manager's
// update fields, with a sentence in UpdateProblem when something went wrong.
bool CheckForUpdate(TOrvaneManager& manager);

// The background cycle's update step: sets the status to "checking", runs
// `check` (CheckForUpdate) unless an update is already staged, and leaves a
// truthful status when the manifest could not be fetched ("offline") or the
// check failed.
void RunUpdateStep(TOrvaneManager& manager, const std::function<bool(TOrvaneManager&)>& check);
void CheckForUpdateInBackground(TOrvaneManager& manager);

// Where a verified update waits for the apply script: always this one name.
std::string StagedUpdatePath(const TOrvaneManager& manager);
