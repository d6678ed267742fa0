/*
 * Converts the state of a call into the record given to the window, copying plain fields and
 * replacing enum values with fixed words. The words sit in arrays indexed by the enum's numeric
 * value, so array order and enum order must change together. Functions returning a plain
 * string_view need a value inside their array; those returning an optional treat a value past the
 * end as having no word, and the record's field then stays empty.
 */
#include "qv/chiamata/vista/call_view.hpp"

#include <array>

namespace qv::chiamata {

namespace {

// With three words, indices 0 to 2 give a word and 3 or more gives nullopt. A negative value
// becomes a huge size_t and also gives nullopt.
template <std::size_t N, class E>
std::optional<std::string_view> parola_o_niente(const std::array<std::string_view, N>& parole, E indice) {
  auto i = static_cast<std::size_t>(indice);
  if (i >= N) return std::nullopt;
  return parole[i];
}

// Makes an owned copy for the record and carries "no word" through as nullopt.
std::optional<std::string> in_testo(std::optional<std::string_view> parola) {
  if (!parola) return std::nullopt;
  return std::string(*parola);
}

}  // namespace

std::string_view parola_della_fase(Fase fase) {
  static constexpr std::array<std::string_view, 4> kParole = {"libera", "in-uscita", "in-arrivo", "attiva"};
  // The index is used directly, so the value must be 0 to 3, and a new phase needs its word here.
  return kParole[static_cast<std::size_t>(fase)];
}

std::string_view parola_dell_avanzamento(Avanzamento avanzamento) {
  static constexpr std::array<std::string_view, 5> kParole = {"libera", "sta-chiamando", "squilla", "mi-collego",
                                                              "connessa"};
  return kParole[static_cast<std::size_t>(avanzamento)];
}

std::optional<std::string_view> parola_del_dettaglio(Dettaglio dettaglio) {
  static constexpr std::array<std::string_view, 3> kParole = {"connessa", "instabile", "riannodo"};
  return parola_o_niente(kParole, dettaglio);
}

std::optional<std::string_view> parola_dell_ultima_fine(UltimaFine fine) {
  static constexpr std::array<std::string_view, 6> kParole = {"da-qui",         "da-laggiu",        "senza-risposta",
                                                              "guasto",         "risposto-altrove", "rifiutato-altrove"};
  return parola_o_niente(kParole, fine);
}

std::optional<std::string_view> parola_del_perche_no(SchermoPercheNo perche) {
  static constexpr std::array<std::string_view, 6> kParole = {"non-in-chiamata", "in-attesa",    "chat-bloccate",
                                                              "vista-aperta",    "nessun-altro", "nessuno-puo-vedere"};
  return parola_o_niente(kParole, perche);
}

CallView vista_per_la_finestra(const VistaDellaChiamata& v) {
  CallView c;
  c.fase = parola_della_fase(v.fase);
  c.call_id = v.call_id;
  c.peer = v.peer;
  c.video = v.video;
  c.avanzamento = parola_dell_avanzamento(v.avanzamento);
  c.dettaglio = in_testo(parola_del_dettaglio(v.dettaglio));
  c.connessa_ms = v.connessa_ms;
  c.muto = v.muto;
  c.altoparlante = v.altoparlante;
  c.con_video = v.con_video;
  c.video_spento = v.video_spento;
  c.frontale = v.frontale;
  c.si_vede_l_altro = v.si_vede_l_altro;
  c.ultima_fine = in_testo(parola_dell_ultima_fine(v.ultima_fine));
  c.ultima_mai_connessa = v.ultima_mai_connessa;
  c.ultima_non_verificata = v.ultima_non_verificata;
  // The two empty strings hold the places that the group version of this record fills with a
  // member's name and tag.
  for (const auto& s : v.schermi) c.schermi.push_back({s.mio, "", "", s.conn, s.mid, s.protetto});
  c.schermo_possibile = v.schermo_possibile;
  c.schermo_perche_no = in_testo(parola_del_perche_no(v.schermo_perche_no));
  c.velo = v.velo;
  return c;
}

}  // namespace qv::chiamata
