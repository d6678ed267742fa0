#include "lib/file_propri.hpp"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {

namespace {

namespace fs = std::filesystem;

// SQLite's files, whose locks a close here would drop, and the two files held locked for the run.
constexpr std::array kTenutiAperti = {&kMagazzino,       &kMagazzinoJournal, &kMagazzinoWal,
                                      &kMagazzinoShm,    &kBloccoDeiClienti, &kSerratura};

}  // namespace

std::expected<void, std::string> refuse_program_file(const fs::path& scelto, const fs::path& cartella) {
  struct stat scelta {};
  // What is not there is no file of ours: the caller's own steps say what is wrong with it.
  if (::stat(scelto.c_str(), &scelta) != 0) return {};
  for (const auto* voce : kTenutiAperti) {
    struct stat st {};
    const auto proprio = cartella / path_in_data_folder(*voce);
    if (::stat(proprio.c_str(), &st) == 0 && st.st_dev == scelta.st_dev && st.st_ino == scelta.st_ino) {
      return std::unexpected(
          fmt::format("questo file e' {} fra i dati di Morvane, che lo tiene aperto: scegline un altro", voce->nome));
    }
  }
  return {};
}

bool lies_in_folder(const fs::path& percorso, const fs::path& cartella) {
  struct stat propria {};
  if (::stat(cartella.c_str(), &propria) != 0) return false;
  for (auto via = percorso;; via = via.parent_path()) {
    struct stat st {};
    if (::stat(via.c_str(), &st) == 0 && st.st_dev == propria.st_dev && st.st_ino == propria.st_ino) return true;
    if (via == via.parent_path()) return false;
  }
}

}  // namespace qv::desktop
