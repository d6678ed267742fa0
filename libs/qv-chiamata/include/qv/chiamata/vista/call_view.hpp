#pragma once
// The record the call window draws a call from, in words where the reducers keep numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/maglia/stato.hpp"
#include "qv/chiamata/riduttore/effetti.hpp"

namespace qv::chiamata {

struct SchermoDellaVista {
  bool mio = false;
  std::string nome;
  std::string impronta;
  std::optional<std::uint64_t> conn;
  std::optional<std::string> mid;
  bool protetto = false;
  bool operator==(const SchermoDellaVista&) const = default;
};

struct PartecipanteDellaVista {
  std::string nome;
  std::string impronta;
  std::optional<std::uint64_t> conn;
  bool connessa = false;
  bool con_video = false;
  bool condivide = false;
  bool vede_lo_schermo = false;
  bool guarda_il_mio = false;
  bool dal_browser = false;
  bool operator==(const PartecipanteDellaVista&) const = default;
};

struct GruppoDellaVista {
  std::string group_id;
  std::string nome;
  std::optional<std::string> da;
  std::vector<PartecipanteDellaVista> partecipanti;
  std::optional<std::string> dettaglio;
  std::optional<std::string> dettaglio_chi;
  std::uint32_t massimo = 0;
  std::uint32_t colonne = 0;
  bool operator==(const GruppoDellaVista&) const = default;
};

struct CallView {
  std::string fase = "libera";
  std::optional<std::string> call_id;
  std::optional<std::string> peer;
  bool video = false;
  std::string avanzamento = "libera";
  std::optional<std::string> dettaglio;
  std::optional<std::uint64_t> connessa_ms;
  bool muto = false;
  bool altoparlante = false;
  bool con_video = false;
  bool video_spento = false;
  bool frontale = false;
  bool si_vede_l_altro = false;
  std::optional<std::string> ultima_fine;
  // A one-to-one call that ended before it ever connected: it failed ("guasto"), or was answered
  // and hung up at either end before it did.
  bool ultima_mai_connessa = false;
  // And the connection's peer could not be verified, here or at the other end.
  bool ultima_non_verificata = false;
  std::optional<GruppoDellaVista> gruppo;
  std::vector<SchermoDellaVista> schermi;
  bool schermo_possibile = false;
  std::optional<std::string> schermo_perche_no;
  bool velo = false;
  // The desktop sets it for chats that forbid screenshots.
  bool niente_schermate = false;
  // The desktop sets it too: the one-to-one peer's name, as the chat list shows the contact.
  std::optional<std::string> nome_mostrato;
  bool operator==(const CallView&) const = default;
};

// The names the host shows for a group's members, kept from the group's data.
struct MembroDellaRosa {
  std::string username;
  std::string nome;
  std::string impronta;
  bool operator==(const MembroDellaRosa&) const = default;
};
struct RosaDelGruppo {
  std::string nome;
  std::vector<MembroDellaRosa> membri;
  bool operator==(const RosaDelGruppo&) const = default;
};

CallView vista_per_la_finestra(const VistaDellaChiamata& vista);
CallView vista_della_maglia_per_la_finestra(const VistaDellaMaglia& vista, const std::optional<RosaDelGruppo>& rosa);
// The roster's name, else its fingerprint, else a placeholder's tag; possibly empty.
std::string nome_del_membro(const std::optional<RosaDelGruppo>& rosa, std::string_view username);

// The words of the view's numbers; nothing for the index that means none.
std::string_view parola_della_fase(Fase fase);
std::string_view parola_della_fase(FaseDellaMaglia fase);
std::optional<std::string_view> parola_del_dettaglio(DettaglioDellaMaglia dettaglio);
std::string_view parola_dell_avanzamento(Avanzamento avanzamento);
std::optional<std::string_view> parola_del_dettaglio(Dettaglio dettaglio);
std::optional<std::string_view> parola_dell_ultima_fine(UltimaFine fine);
std::optional<std::string_view> parola_del_perche_no(SchermoPercheNo perche);

}  // namespace qv::chiamata
