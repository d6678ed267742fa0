#pragma once
// A file the user names, to send, to import or to save over, may be one the store keeps open,
// reached by another path than the data folder's (a hard link, a bind mount). Opening and closing
// it here would drop every lock SQLite holds on it, since POSIX locks belong to the process and the
// file, and writing over it would put something else in its place. stat opens nothing: the file is
// told from the program's own by device and inode before anything opens it.

#include <expected>
#include <filesystem>
#include <string>

namespace qv::desktop {

// Why the file at `scelto` is not to be opened, when it is the store's, its journal, log or shared
// index, the clients' lock or the lock of the data folder `cartella`.
std::expected<void, std::string> refuse_program_file(const std::filesystem::path& scelto,
                                                     const std::filesystem::path& cartella);

// Whether the canonical path `percorso` is the folder `cartella` or lies under it, told by device
// and inode of each folder on its way up: another path to the folder, a bind mount among them, is
// met as the folder is.
bool lies_in_folder(const std::filesystem::path& percorso, const std::filesystem::path& cartella);

}  // namespace qv::desktop
