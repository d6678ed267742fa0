#pragma once
// Whether this process holds SQLite's read lock at byte 128 of a store's shared index, as
// /proc/locks shows it: while it is held, another process that opens the store knows the index
// is live and leaves it as it stands. The kernel hands /proc/locks out a page a read, and a lock
// taken or let go between two pages moves the lines after it: a line missed once is looked for in
// two more readings, as a lock lost stays lost.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::test {

inline bool holds_index_read_lock(const std::filesystem::path& shm) {
  struct stat info {};
  if (::stat(shm.c_str(), &info) != 0) return false;
  const std::string pid = std::to_string(::getpid());
  const std::string inode = ":" + std::to_string(info.st_ino);
  for (int lettura = 0; lettura < 3; ++lettura) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream in(line);
      std::string numero, specie, avviso, tipo, processo, file, da;
      in >> numero >> specie >> avviso >> tipo >> processo >> file >> da;
      if (specie == "POSIX" && tipo == "READ" && processo == pid && file.ends_with(inode) && da == "128") return true;
    }
  }
  return false;
}

}  // namespace qv::test
