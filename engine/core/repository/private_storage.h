#pragma once

#include <string>

namespace tarvik {

// The repository keeps model versions, users and password hashes: what it creates is open to its
// owner only, whatever the umask.

// Creates the folder and every missing parent, each new one with mode 0700; folders that exist
// keep their mode. A folder that cannot be created throws std::filesystem::filesystem_error.
void createPrivateFolders(const std::string& path);

// Creates an empty file with mode 0600 when nothing exists at the path (SQLite gives the journal
// and write-ahead files of a database the mode of the database file). A file that exists keeps its
// mode; a failure is left for the opener to report.
void createPrivateFile(const std::string& path);

// Sets an existing folder to 0700 or file to 0600 when the user owns it; a symbolic link, a
// missing path or another owner's path is left alone. For repositories made before their
// contents were private: opening them tightens what they hold.
void tightenPrivatePath(const std::string& path);

// tightenPrivatePath on the folder and on every folder and regular file below it (one model
// version's files, written through the umask).
void tightenPrivateTree(const std::string& path);

// Opening an existing repository: tightenPrivatePath on the base folder, on its users database
// files and on every folder and regular file of its spaces (the folders named by a space id).
// Whatever else the base folder holds is not the repository's and is left alone. A symbolic link
// among the repository's paths throws std::runtime_error naming it, before anything is changed:
// the repository's files are its own, never reached through a link that could lead out of it.
void tightenRepository(const std::string& base);

// std::invalid_argument naming the field when the text holds a NUL character: SQLite stores the
// text whole but reads it back cut at the first NUL.
void requireStorableText(const std::string& text, const std::string& field);

}  // namespace tarvik
