#pragma once
// Keeps this PC's network addresses from the peer until the call is active and the
// connection's relay policy allows them, and the peer's candidates from the window until the
// window may use them. One table for every connection of the current call; the caller holds
// its lock around each operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"

namespace qv::chiamata {

struct RiservatezzaDellaConnessione {
  std::uint64_t conn = 0;
  std::optional<std::uint64_t> riannodo_in_corso;
  std::vector<std::string> candidati_locali_trattenuti;
  std::vector<std::string> candidati_remoti_trattenuti;
  std::optional<std::pair<std::uint64_t, bool>> decisione_nel_riannodo;
  bool solo_relay = true;
  bool ancora_solo_relay = true;
  bool con_relay = false;
  bool politica_nota = false;
};

struct EsitoDellaPolitica {
  bool solo_relay = true;
  // The reducer is to hear that the connection may now run directly.
  bool avvisa_via_diretta = false;
};

class RiservatezzaDelleConnessioni {
 public:
  std::vector<AzioneMedia> filtra_azioni_media(std::vector<AzioneMedia> azioni, bool attiva);
  std::optional<std::string> prepara_candidato_locale(std::uint64_t conn, std::string_view candidato, bool attiva);
  // The same for a candidate whose "sdp" line its check already read (`leggi_candidato`).
  std::optional<std::string> prepara_candidato_locale(std::uint64_t conn, std::string candidato, std::string riga,
                                                      bool attiva);
  std::vector<std::pair<std::uint64_t, std::string>> rilascia_candidati_locali();
  bool ha_candidati_locali_trattenuti() const;
  std::string maschera_sdp_locale(std::uint64_t conn, std::string_view sdp, bool attiva) const;
  std::vector<std::string> filtra_server_ice(std::uint64_t conn, const std::vector<std::string>& urls) const;
  void esito_riannodo(std::uint64_t conn, std::uint64_t op, bool riuscito);
  EsitoDellaPolitica imposta_politica(std::uint64_t conn, bool solo_relay, bool definitiva);
  void svuota_connessioni() { voci_.clear(); }
  // Every description the window reports (offer, answer, screen offer) leaves masked as
  // `maschera_sdp_locale` says, whatever kind of call it belongs to.
  void maschera_rapporto_della_finestra(EventoDellaChiamata& rapporto, bool attiva) const;

  const RiservatezzaDellaConnessione* voce(std::uint64_t conn) const;

 private:
  RiservatezzaDellaConnessione& voce_o_nuova(std::uint64_t conn);

  std::unordered_map<std::uint64_t, RiservatezzaDellaConnessione> voci_;
};

}  // namespace qv::chiamata
