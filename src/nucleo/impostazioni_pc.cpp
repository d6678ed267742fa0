#include "nucleo/impostazioni_pc.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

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
    if (cambio.anteprima) valori_.anteprima = std::min<std::uint8_t>(*cambio.anteprima, 2);
    if (cambio.avvio) valori_.avvio = *cambio.avvio;
    if (cambio.vassoio) valori_.vassoio = *cambio.vassoio;
    if (cambio.comprimi) valori_.comprimi = *cambio.comprimi;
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
  auto nuovo = percorso;
  nuovo.replace_extension("json.nuovo");
  // Whatever lies under the sibling's name goes as itself first: a link planted there is never
  // written through.
  std::error_code ec;
  std::filesystem::remove(nuovo, ec);
  {
    std::ofstream out(nuovo, std::ios::binary | std::ios::trunc);
    out << testo;
    out.flush();
    if (!out) return std::unexpected("impostazioni: " + std::string(std::strerror(errno)));
  }
  std::filesystem::rename(nuovo, percorso, ec);
  if (ec) return std::unexpected("impostazioni: " + ec.message());
  return {};
}

std::shared_ptr<ImpostazioniPc> load_impostazioni_pc(const std::filesystem::path& cartella) {
  auto percorso = cartella / "impostazioni-pc.json";
  ValoriPc valori;
  if (std::ifstream in{percorso, std::ios::binary}; in) {
    std::stringstream testo;
    testo << in.rdbuf();
    if (auto letti = protocol::json::from_json<ValoriPc>(testo.str()); letti) {
      valori = *letti;
      valori.anteprima = std::min<std::uint8_t>(valori.anteprima, 2);
    }
  }
  return std::make_shared<ImpostazioniPc>(std::move(percorso), valori);
}

}  // namespace qv::desktop
