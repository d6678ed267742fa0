// The window's record of a group call: the mesh's view with the members' shown names.

#include <algorithm>
#include <array>

#include "qv/chiamata/vista/call_view.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::chiamata {

namespace {

// Exact match by linear search. The pointer refers into the roster passed in, so it is valid only
// while that roster lives unchanged; null means no roster or no such member.
const MembroDellaRosa* trova(const std::optional<RosaDelGruppo>& rosa, std::string_view username) {
  if (!rosa) return nullptr;
  auto it = std::ranges::find(rosa->membri, username, &MembroDellaRosa::username);
  return it == rosa->membri.end() ? nullptr : &*it;
}

// A member the roster does not know shows no name and, for a placeholder, its tag.
std::pair<std::string, std::string> nome_e_impronta(const std::optional<RosaDelGruppo>& rosa,
                                                    std::string_view username) {
  if (const auto* m = trova(rosa, username)) return {m->nome, m->impronta};
  return {"", regole::placeholder_tag_of_username(username).value_or("")};
}

std::optional<std::string> in_testo(std::optional<std::string_view> parola) {
  if (!parola) return std::nullopt;
  return std::string(*parola);
}

}  // namespace

std::string_view parola_della_fase(FaseDellaMaglia fase) {
  static constexpr std::array<std::string_view, 3> kParole = {"libera", "in-arrivo", "attiva"};
  // Indexed without a range check, so the value must be 0 to 2, in the order of the words.
  return kParole[static_cast<std::size_t>(fase)];
}

std::optional<std::string_view> parola_del_dettaglio(DettaglioDellaMaglia dettaglio) {
  static constexpr std::array<std::string_view, 5> kParole = {"in-attesa", "mi-collego", "piena", "non-si-apre",
                                                              "non-raggiungibile"};
  auto i = static_cast<std::size_t>(dettaglio);
  // A value past the five words means there is no detail to show, and the field stays empty.
  if (i >= kParole.size()) return std::nullopt;
  return kParole[i];
}

// Picks a single text to show: the member's name, else the tag if the name is empty, else the
// placeholder's tag for a username the roster lacks. nome_e_impronta instead returns name and tag
// side by side.
std::string nome_del_membro(const std::optional<RosaDelGruppo>& rosa, std::string_view username) {
  if (const auto* m = trova(rosa, username)) return m->nome.empty() ? m->impronta : m->nome;
  return regole::placeholder_tag_of_username(username).value_or("");
}

CallView vista_della_maglia_per_la_finestra(const VistaDellaMaglia& v, const std::optional<RosaDelGruppo>& rosa) {
  CallView c;
  c.fase = parola_della_fase(v.fase);
  c.avanzamento = parola_dell_avanzamento(v.avanzamento);
  c.call_id = v.call_id;
  c.connessa_ms = v.connessa_da;
  c.video = v.video;
  c.muto = v.muto;
  c.altoparlante = v.altoparlante;
  c.con_video = v.con_video;
  c.video_spento = v.video_spento;
  c.frontale = v.frontale;
  c.schermo_possibile = v.schermo_possibile;
  c.velo = v.velo;
  c.ultima_fine = in_testo(parola_dell_ultima_fine(v.fine));
  c.schermo_perche_no = in_testo(parola_del_perche_no(v.schermo_perche_no));
  // One person with video_visto is enough; with nobody in the list this is false.
  c.si_vede_l_altro = std::ranges::any_of(v.persone, &PersonaDellaMaglia::video_visto);
  // Outside a running or incoming call, or without a group id, gruppo stays unset, while the
  // fields above and the screens below are still filled.
  if (v.fase != FaseDellaMaglia::Libera && v.group_id) {
    GruppoDellaVista g;
    g.group_id = *v.group_id;
    // Without a roster the group's name is empty, yet the participants are still listed.
    g.nome = rosa ? rosa->nome : "";
    if (v.chiamante) g.da = nome_del_membro(rosa, *v.chiamante);
    for (const auto& p : v.persone) {
      // Both strings are fresh copies for this participant, so moving them on the next line leaves
      // the roster intact.
      auto [nome, impronta] = nome_e_impronta(rosa, p.nome);
      g.partecipanti.push_back({std::move(nome), std::move(impronta), p.conn, p.ice_connessa, p.video_visto,
                                p.schermo_suo, p.vede_schermi, p.schermo_mio_offerto, p.secondo_segno});
    }
    g.dettaglio = in_testo(parola_del_dettaglio(v.dettaglio));
    // The person concerned is passed on for these two details only; with another detail
    // dettaglio_chi stays unset even if the view carries one.
    if (v.dettaglio_chi && (v.dettaglio == DettaglioDellaMaglia::NonSiApre ||
                            v.dettaglio == DettaglioDellaMaglia::NonRaggiungibile))
      g.dettaglio_chi = nome_del_membro(rosa, *v.dettaglio_chi);
    g.massimo = 12;
    // No persons give 1 column, one to three give 2, four or more give 3.
    g.colonne = v.persone.empty() ? 1 : v.persone.size() <= 3 ? 2 : 3;
    c.gruppo = std::move(g);
  }
  for (const auto& s : v.schermi) {
    if (s.mio) {
      // The user's own share carries no name or tag, so the roster is not consulted.
      c.schermi.push_back({true, "", "", s.conn, s.mid, s.protetto});
      continue;
    }
    // A share without a nome is looked up under an empty username instead of being dropped, so it
    // still reaches the window.
    auto [nome, impronta] = nome_e_impronta(rosa, s.nome.value_or(""));
    c.schermi.push_back({false, std::move(nome), std::move(impronta), s.conn, s.mid, s.protetto});
  }
  return c;
}

}  // namespace qv::chiamata
