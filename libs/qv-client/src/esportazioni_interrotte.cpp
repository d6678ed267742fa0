#include "qv/client/esportazioni_interrotte.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "qv/esecuzione/registro.hpp"

namespace qv::client {

namespace fs = std::filesystem;

std::optional<fs::path> partial_exports_journal(const ClientConfig& config) {
  if (!config.database_path) return std::nullopt;
  return config.database_path->parent_path() / kDiarioDelleEsportazioni;
}

std::error_code note_partial_export(const fs::path& diario, const fs::path& parziale) {
  const int fd = ::open(diario.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  const std::string riga = fs::absolute(parziale).string() + "\n";
  std::error_code errore;
  // One write of a whole line: two exports at once never mix their lines.
  if (::write(fd, riga.data(), riga.size()) != static_cast<ssize_t>(riga.size()) || ::fsync(fd) != 0)
    errore = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  ::close(fd);
  return errore;
}

void forget_partial_exports(const fs::path& diario) {
  std::error_code ignorato;
  fs::remove(diario, ignorato);
}

void remove_partial_exports(const fs::path& diario) {
  std::ifstream in(diario);
  if (!in) return;
  std::size_t tolti = 0;
  for (std::string riga; std::getline(in, riga);) {
    const fs::path parziale(riga);
    if (!parziale.is_absolute() || parziale.filename().string().find(kSegnoDelParziale) == std::string::npos) continue;
    std::error_code ignorato;
    tolti += fs::remove(parziale, ignorato) ? 1 : 0;
  }
  in.close();
  forget_partial_exports(diario);
  if (tolti > 0)
    esecuzione::registra({esecuzione::Livello::Info, "qv_client::esportazioni", "file di esportazioni interrotte tolti",
                          {{"tolti", std::to_string(tolti)}}});
}

}  // namespace qv::client
