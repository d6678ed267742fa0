/*
 * Judges a picked save path in steps: its shape, whether its folder exists, where that folder
 * really lies, then the file itself. The first failed step returns its own message.
 */
#include "comandi/cartella_scelta.hpp"

#include <system_error>

#include "lib/file_propri.hpp"

namespace qv::desktop {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> checked_parent(const fs::path& scelto, const Percorsi& percorsi) {
  std::error_code e;
  if (!scelto.is_absolute() || fs::is_directory(scelto, e) || !scelto.has_filename() || !scelto.has_parent_path()) {
    return std::unexpected(std::string("il percorso scelto non e' un file"));
  }
  const auto cartella = scelto.parent_path();
  if (!fs::is_directory(cartella, e)) return std::unexpected(std::string("la cartella scelta non c'e'"));
  // Links and dot segments are resolved before the containment test, so a link leading into
  // percorsi.cartella is judged by its target. The caller still gets the folder as chosen.
  const auto canonica = fs::canonical(cartella, e);
  if (e) return std::unexpected("la cartella scelta non si legge: " + e.message());
  if (lies_in_folder(canonica, percorsi.cartella)) return std::unexpected(std::string("scegli una cartella fuori da Morvane"));
  if (auto proprio = refuse_program_file(scelto, percorsi.cartella); !proprio) return std::unexpected(proprio.error());
  return cartella;
}

}  // namespace qv::desktop
