#include "archivi.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "comandi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/facciata/archivi.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/facciata/mia_foto.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::e2e {
namespace {

// The rest of the line, spaces included, as the passphrase; none when nothing is left.
std::optional<SecretString> passphrase_of(const std::string& resto) {
  if (resto.empty()) return std::nullopt;
  return SecretString(resto.begin(), resto.end());
}

// "esporta <purpose> <path> [passphrase]": how many frames and attachment files went in.
Esito esporta(client::Client& client, std::string argomenti) {
  std::string scopo = parola(argomenti);
  std::string percorso = parola(argomenti);
  auto scritto = client::export_account_archive(client, {std::move(scopo), passphrase_of(argomenti), percorso});
  if (!scritto) return std::unexpected(scritto.error());
  return fmt::format("frame={} allegati={}", scritto->frame, scritto->allegati);
}

// "importa <path> [passphrase]": what the archive brought.
Esito importa(client::Client& client, std::string argomenti) {
  std::string percorso = parola(argomenti);
  auto importato = client::import_archive_file(client, percorso, passphrase_of(argomenti));
  if (!importato) return std::unexpected(importato.error());
  return fmt::format("contatti={} messaggi={} gruppi={} messaggi_di_gruppo={} allegati={}", importato->contatti,
                     importato->messaggi, importato->gruppi, importato->messaggi_di_gruppo, importato->allegati);
}

// "ripristina <path> [passphrase]": a backup into this empty folder; the program is then opened
// again on it, as the device the backup was made on.
Esito ripristina(client::Client& client, std::string argomenti) {
  std::string percorso = parola(argomenti);
  auto ripristinato = client::restore_archive_file(client, percorso, passphrase_of(argomenti));
  if (!ripristinato) return std::unexpected(ripristinato.error());
  return fmt::format("contatti={} messaggi={} gruppi={} messaggi_di_gruppo={}", ripristinato->contatti,
                     ripristinato->messaggi, ripristinato->gruppi, ripristinato->messaggi_di_gruppo);
}

// "foto": a picture set as the profile photo, as one picked from a file is; the new version.
Esito foto(client::Client& client, std::string) {
  client::ImmagineRgb immagine{64, 64, Bytes(64 * 64 * 3)};
  for (std::size_t i = 0; i < immagine.pixel.size(); ++i) immagine.pixel[i] = static_cast<std::uint8_t>(i * 7 / 3);
  auto jpeg = client::encode_jpeg(immagine, 90);
  if (!jpeg) return std::unexpected(jpeg.error());
  auto versione = client::imposta_mia_foto(client, std::move(*jpeg));
  if (!versione) return std::unexpected(versione.error());
  return std::to_string(*versione);
}

// "stato_foto": whether the settings show a photo, and who sees it.
Esito stato_foto(client::Client& client, std::string) {
  auto stato = client::stato_foto_profilo(client);
  if (!stato) return std::unexpected(stato.error());
  return fmt::format("c_e={} chi={}", stato->c_e ? 1 : 0, stato->chi);
}

// "trasferisci": the history to the account's other devices; how much went and to how many.
Esito trasferisci(client::Client& client, std::string) {
  auto mandata = client::send_history_to_own_devices(client);
  if (!mandata) return std::unexpected(mandata.error());
  return fmt::format("frame={} allegati={} dispositivi={}", mandata->frame, mandata->allegati, mandata->dispositivi);
}

}  // namespace

void add_archive_commands(std::map<std::string, Azione, std::less<>>& tabella) {
  tabella.emplace("esporta", esporta);
  tabella.emplace("importa", importa);
  tabella.emplace("ripristina", ripristina);
  tabella.emplace("trasferisci", trasferisci);
  tabella.emplace("foto", foto);
  tabella.emplace("stato_foto", stato_foto);
}

}  // namespace qv::e2e
