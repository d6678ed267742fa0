/*
 * Keeps the settings in memory behind a mutex and writes them whole, as JSON, to one file in the
 * data folder at each change. Loading turns that file into the starting values, and both ways in
 * hold `anteprima` to at most 2.
 */
#include "nucleo/impostazioni_pc.hpp"

#include <algorithm>

#include "lib/file_della_cartella.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "qv/protocol/json.hpp"

template <>
struct qv::protocol::json::Record<qv::desktop::ValoriPc> {
  static constexpr std::string_view expecting = "struct ImpostazioniPc";
  static constexpr auto fields = Fields{
      field("anteprima", &qv::desktop::ValoriPc::anteprima, defaulted),
      field("avvio", &qv::desktop::ValoriPc::avvio, defaulted),
      field("vassoio", &qv::desktop::ValoriPc::vassoio, defaulted),
      field("comprimi", &qv::desktop::ValoriPc::comprimi, defaulted),
  };
};

namespace qv::desktop {

ValoriPc ImpostazioniPc::valori() const {
  std::lock_guard lock(mutex_);
  return valori_;
}

Fatto ImpostazioniPc::imposta(const CambioPc& cambio) {
  std::string testo;
  ValoriPc prima;
  {
    std::lock_guard lock(mutex_);
    prima = valori_;
    // A field left empty in the change keeps its value; a requested 7 is stored as 2.
    if (cambio.anteprima) valori_.anteprima = std::min<std::uint8_t>(*cambio.anteprima, 2);
    if (cambio.avvio) valori_.avvio = *cambio.avvio;
    if (cambio.vassoio) valori_.vassoio = *cambio.vassoio;
    if (cambio.comprimi) valori_.comprimi = *cambio.comprimi;
    // The text is made under the lock so that it shows one consistent state; the write waits until
    // the lock is released, so readers of the values are not held up by the disk.
    testo = protocol::json::to_json(valori_);
  }
  auto scritto = write_settings_file(testo);
  if (!scritto) {
    std::lock_guard lock(mutex_);
    valori_ = prima;
  }
  return scritto;
}

Fatto ImpostazioniPc::write_settings_file(const std::string& testo) const {
  if (auto scritto = write_row(cartella, kImpostazioniPc, testo); !scritto) return std::unexpected("impostazioni: " + scritto.error());
  return {};
}

std::shared_ptr<ImpostazioniPc> load_impostazioni_pc(const std::filesystem::path& cartella,
                                                     const std::function<void(std::string_view)>& log) {
  ValoriPc valori;
  auto testo = read_row(cartella, kImpostazioniPc);
  // Only a read error is logged: an absent file comes back as an empty optional, and text that
  // does not parse leaves `valori` at its defaults silently.
  if (!testo && log) log("impostazioni del pc: " + testo.error() + ": valgono quelle di partenza");
  if (testo && *testo) {
    if (auto letti = protocol::json::from_json<ValoriPc>(**testo); letti) {
      valori = *letti;
      // The file can hold what `imposta` would never have written: a 9 in it becomes 2 here.
      valori.anteprima = std::min<std::uint8_t>(valori.anteprima, 2);
    }
  }
  return std::make_shared<ImpostazioniPc>(cartella, valori);
}

}  // namespace qv::desktop
