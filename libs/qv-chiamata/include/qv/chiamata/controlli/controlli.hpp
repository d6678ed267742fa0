#pragma once
// Checks on the texts that call signals carry, before a peer's signal reaches a reducer and
// before the window's own description leaves for the peer; and the small text helpers the
// reducers use on descriptions.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::chiamata {

enum class DifettoDelSegnale : std::uint8_t {
  Tetti,
  SenzaImpronta,
  ImpronteDiverse,
  ImprontaStorta,
  CandidatoStorto,
  SchermoStorto,
};

// "tetti", "senza-impronta", ... as the log lines name them.
std::string_view nome_del_difetto(DifettoDelSegnale difetto);

// Nothing when the text passes.
std::optional<DifettoDelSegnale> controlla_sdp(std::string_view sdp);
std::optional<DifettoDelSegnale> controlla_candidato(std::string_view candidato);
// The same check, giving the candidate's "sdp" line (the last, as a sorted form keeps it) once it
// passes, so that a caller that needs the line reads the text once.
std::expected<std::string, DifettoDelSegnale> leggi_candidato(std::string_view candidato);
// The same rules for a local candidate the call window reports member by member; once they pass,
// its text as the peer receives it.
std::expected<std::string, DifettoDelSegnale> testo_del_candidato_locale(std::optional<std::uint64_t> indice,
                                                                         const std::optional<std::string>& mid,
                                                                         std::string_view riga);
// A candidate's text in the one form every peer reads: {"indice":…,"mid":…|null,"sdp":"candidate:…"}.
std::string testo_del_candidato(std::uint64_t indice, const std::optional<std::string>& mid, std::string_view riga);
std::optional<DifettoDelSegnale> controlla_schermo(std::string_view payload);

// The description with only the first `al_piu` of its candidate lines, every other line byte for
// byte, and how many candidate lines it kept and dropped.
struct CandidatiDellaDescrizione {
  std::string sdp;
  std::size_t tenuti = 0;
  std::size_t tolti = 0;
};
CandidatiDellaDescrizione tieni_candidati_sdp(std::string_view sdp, std::size_t al_piu);
// The description without its candidate lines, every other line byte for byte.
std::string togli_candidati_sdp(std::string_view sdp);
// "sdp byte=N righe=N video=si|no", for the log.
std::string riassunto_sdp(std::string_view sdp);
bool ha_video(std::string_view sdp);

}  // namespace qv::chiamata
