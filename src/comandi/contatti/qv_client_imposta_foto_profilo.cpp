#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"
#include "qv/client/facciata/mia_foto.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

namespace {

inline constexpr std::uintmax_t kFotoMassima = 33'554'432;

Esito<Bytes> read_photo(const std::filesystem::path& file) {
  auto non_si_legge = [](const std::error_code& e) {
    return std::unexpected(guaio_from_text("impossibile leggere la foto: " + e.message()));
  };
  std::error_code e;
  const auto dimensione = std::filesystem::file_size(file, e);
  if (e) return non_si_legge(e);
  // Refused before a byte is read: the size alone says it cannot be a profile photo.
  if (dimensione > kFotoMassima) return std::unexpected(guaio_from_client_error(client::errore<client::Codice::foto_non_valida>()));
  std::ifstream dentro(file, std::ios::binary);
  if (!dentro) return non_si_legge(std::error_code(errno, std::generic_category()));
  Bytes byte(static_cast<std::size_t>(dimensione));
  dentro.read(reinterpret_cast<char*>(byte.data()), static_cast<std::streamsize>(byte.size()));
  if (dentro.bad() || static_cast<std::uintmax_t>(dentro.gcount()) != dimensione) {
    return non_si_legge(std::make_error_code(std::errc::io_error));
  }
  return byte;
}

}  // namespace

// The choice is used up only by a photo that was set: after a failure it can be tried again.
protocol::json::Value qv_client_imposta_foto_profilo(const Contesto&, argomenti::qv_client_imposta_foto_profilo a) {
  auto scelta = scelta_path(a.scelte, a.scelta, a.scelte.adesso());
  if (!scelta) return error_reply(kSceltaScaduta);
  if (!scelta->mime.starts_with("image/")) return error_reply("la foto del profilo dev'essere un'immagine");
  auto risposta = varco::reply_json_u64(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::uint64_t> {
    QV_TRY(auto immagine, read_photo(scelta->percorso));
    return dal_client(client::imposta_mia_foto(client, std::move(immagine)));
  }));
  if (is_success(risposta)) (void)forget_scelta(a.scelte, a.scelta);
  return risposta;
}

}  // namespace qv::desktop::comandi
