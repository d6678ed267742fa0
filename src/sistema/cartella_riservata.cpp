#include "sistema/cartella_riservata.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lib/nomi_della_cartella.hpp"
#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::desktop {

std::expected<void, std::string> restrict_folder_to_user(const std::filesystem::path& cartella) {
  if (::chmod(cartella.c_str(), 0700) != 0) return std::unexpected(fmt::format("chmod: {}", std::strerror(errno)));
  auto tenuta = store::CartellaSenzaLink::open_chosen(cartella);
  if (!tenuta) return std::unexpected(fmt::format("{}: {}", cartella.string(), tenuta.error().message()));
  const auto nome = kTrackerIgnore.nome;
  // A regular file is the marker; a link of either kind, a FIFO or a folder in its place goes as
  // itself and a marker is made, never opened through what stood there.
  if (const auto info = tenuta->status_of(nome); info && store::CartellaSenzaLink::is_plain_file(*info)) return {};
  std::error_code errore = tenuta->remove(nome);
  if (!errore) errore = tenuta->write_file_atomically(nome, "");
  if (errore) return std::unexpected(fmt::format("{}: {}", nome, errore.message()));
  return {};
}

}  // namespace qv::desktop
