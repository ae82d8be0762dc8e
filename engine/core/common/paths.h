#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// The separator joinPath writes.
inline constexpr char kPathSeparator = '/';

// The process environment as (name, value) pairs, in its order; an entry whose value is empty or
// holds "=" is left out.
std::deque<std::pair<std::string, std::string>> getEnvironmentVariables();

// The variable's value, or the empty text when it is not set.
std::string getEnv(const std::string& name);

// The paths of the folder's direct entries whose extension (with its dot, case included) is
// `extension`; an empty or missing folder gives no path.
std::vector<std::string> findFilesWithExtension(const std::string& folder,
                                                const std::string& extension);

// The user's profile folder: USERPROFILE when set, else HOME, else the empty text.
std::string getUserProfileFolder();

// The per-user folder ".tarvik" in the profile folder, created when missing.
std::string getUserFolder();

// Where the configuration file is looked for, in order: the per-user folder (created when
// missing), the current folder, and the machine-wide folder.
std::vector<std::string> getSearchFolders();

// The parts with one separator after every part but the last; empty parts before the last are
// skipped, the last one is appended as it is. Nothing is normalised.
std::string joinPath(const std::vector<std::string>& parts);

}  // namespace tarvik
