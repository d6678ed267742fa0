/*
 * Plain value structs hold the first-contact state, and the Record, UnitEnum and Keyed
 * specialisations in the json namespace below tell the JSON layer how each one maps to text. The
 * structs carry no logic beyond member-wise equality, so ranges and references from one list to
 * another are not checked here. A member added to a struct also needs its line in the matching
 * field table, or it will count in comparisons and yet never reach the store. Enums and the
 * verdict variant are tied to their texts by position alone.
 */
#pragma once
// The account's first-contact state as it is kept in the store ("primo-contatto"), its doors,
// the keys it gave out and its outgoing entries, and the service's answers about doors.
// A door, a given-out key and an outgoing entry carry the members of their key in their own
// object, so they read from an object only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol::primo_contatto {

// A key with the digest under which the service and the commands name it.
struct Chiave {
  // The key and its digest are stored side by side and nothing here derives one from the other, so
  // whoever fills in a Chiave sets both.
  Key32 chiave{};
  std::string digest;

  bool operator==(const Chiave&) const = default;
};

// The order must match the tag list in UnitEnum<SpecieDato>: that list names no enumerators, so
// position is the only link. Swapping two entries in one place alone would change the meaning of
// stored records.
enum class SpecieDato : std::uint8_t { Contatto, Risposta, Gruppo };

// How a key was given out, carried as the tag `specie` beside the key's own members.
struct ComeDato {
  SpecieDato specie = SpecieDato::Contatto;

  bool operator==(const ComeDato&) const = default;
};

// Equality covers the times and flags too, so two entries for the same key given out at different
// moments are not equal. Compare the `chiave` members to ask whether the key is the same.
struct Dato {
  Chiave chiave;
  std::string a;
  ComeDato come;
  std::uint64_t dato_ms = 0;
  // Empty is distinct from 0: an empty time is left out of the JSON, while a zero is written as a
  // number.
  std::optional<std::uint64_t> sostituito_ms;
  bool conversazione = false;
  bool da_annunciare = false;

  bool operator==(const Dato&) const = default;
};

// Bound by position to the four tags in UnitEnum<SpeciePorta>, so a new kind needs its tag at the
// same index.
enum class SpeciePorta : std::uint8_t { Persona, Schermo, Molti, SenzaLimite };

// The expiry and the use limit are independent: a door may have both, one or neither. The struct
// does not tie them to `specie`, so code that builds a door has to choose a consistent set.
struct Porta {
  Chiave chiave;
  SpeciePorta specie = SpeciePorta::Persona;
  std::uint64_t emessa_ms = 0;
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> usi_massimi;
  bool ritirata = false;

  bool operator==(const Porta&) const = default;
};

struct Uscente {
  std::string a;
  std::string porta;
  Chiave chiave;

  bool operator==(const Uscente&) const = default;
};

// One entry of `porte_di_gruppo`, kept as the triple [text, key, number or null].
struct PortaDiGruppo {
  // Declared in the order of the stored triple, which the field table below repeats.
  std::string testo;
  Chiave chiave;
  std::optional<std::uint64_t> numero;

  bool operator==(const PortaDiGruppo&) const = default;
};

// A default-constructed value has empty containers, no optional values and every flag off. Since
// each field is marked defaulted in the table below, an empty JSON object reads as this same
// value, and a state saved before a field was added still loads.
struct StatoPrimoContatto {
  std::vector<Chiave> serbatoio;
  std::vector<Dato> dati;
  std::vector<Porta> porte;
  std::vector<Uscente> uscenti;
  // The maps are std::map, so their entries are walked in key order and two equal states are
  // written in the same order.
  std::map<std::string, std::string> legami;
  // A list of pairs, not a map: it keeps insertion order, and the same text may appear twice
  // unless the code that adds to it checks first.
  std::vector<std::pair<std::string, std::uint64_t>> da_togliere;
  std::uint64_t revoche_viste = 0;
  std::vector<std::string> con_app_nuova;
  // Two levels of text lead to a bare key. Unlike a Chiave, no digest is kept beside it.
  std::map<std::string, std::map<std::string, Key32>> di_gruppo;
  // The key and the two flags that follow are separate members, and nothing here keeps them in
  // step. No key with `porta_dei_gruppi_spenta` set is a different state from no key with it
  // clear, so update them together.
  std::optional<Chiave> porta_dei_gruppi;
  bool porta_dei_gruppi_spenta = false;
  bool rinnova_porta_dei_gruppi = false;
  std::vector<std::string> porte_da_ritirare;
  // Either both numbers are present or neither is; the pair can't be half filled.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> versione_diversa;
  std::map<std::string, Key32> porte_dei_membri;
  std::map<std::string, PortaDiGruppo> porte_di_gruppo;
  std::map<std::string, std::vector<std::string>> membri_visti;
  std::map<std::string, Key32> ricevuti;
  std::map<std::string, std::vector<std::string>> righe_vecchie;
  std::vector<std::string> dispositivi_pronti;
  std::optional<std::uint64_t> ricarica_dal_ms;
  std::optional<std::uint64_t> ultimo_invio_di_migrazione_ms;
  std::map<std::string, std::uint64_t> da_consegnare;
  std::map<std::string, std::uint64_t> migrazione;
  std::vector<std::string> annunciata_a;
  bool solo_con_permesso = false;
  bool app_vecchia_per_le_prove = false;
  bool server_senza_porte = false;

  bool operator==(const StatoPrimoContatto&) const = default;
};

// A request that arrived through one of the account's doors.
struct RichiestaDellaPorta {
  std::string digest;
  bool ha_scritto = false;
  std::uint32_t buste = 0;

  bool operator==(const RichiestaDellaPorta&) const = default;
};

struct RichiesteDellaPortaResponse {
  std::vector<RichiestaDellaPorta> richieste;

  bool operator==(const RichiesteDellaPortaResponse&) const = default;
};

// The service's verdict on the use of a door.
namespace esito {
// An empty `residui` differs from 0: the first gives no count at all, the second gives a count of
// zero.
struct Ammesso {
  std::optional<std::uint32_t> residui;
  bool operator==(const Ammesso&) const = default;
};
struct Esaurito {
  std::uint32_t usi = 0;
  bool operator==(const Esaurito&) const = default;
};
struct Scaduto {
  bool operator==(const Scaduto&) const = default;
};
struct Reciso {
  bool operator==(const Reciso&) const = default;
};
}  // namespace esito

using Esito = std::variant<esito::Ammesso, esito::Esaurito, esito::Scaduto, esito::Reciso>;

// The kind of an invite the account gave out.
enum class InvitoSpecie : std::uint8_t { Contatto, Collegamento, Parole };

}  // namespace qv::protocol::primo_contatto

namespace qv::protocol::json {

template <>
struct Record<primo_contatto::Chiave> {
  using C = primo_contatto::Chiave;
  static constexpr std::string_view expecting = "struct Chiave";
  // ChiaveHex maps the 32 bytes to hex text; the digest is already text and goes through as it is.
  static constexpr auto fields = Fields{
      field("chiave", &C::chiave, with<ChiaveHex>),
      field("digest", &C::digest),
  };
};

template <>
struct UnitEnum<primo_contatto::SpecieDato> {
  static constexpr std::array<std::string_view, 3> tags = {"contatto", "risposta", "gruppo"};
};

template <>
struct Record<primo_contatto::ComeDato> {
  static constexpr std::string_view expecting = "struct ComeDato";
  // The single member is the tag itself. When Dato flattens this record, the result is one plain
  // member such as "specie":"risposta" beside the others.
  static constexpr auto fields = Fields{
      field("specie", &primo_contatto::ComeDato::specie, with<VariantTag<primo_contatto::SpecieDato>>),
  };
};

template <>
struct Record<primo_contatto::Dato> {
  using D = primo_contatto::Dato;
  static constexpr std::string_view expecting = "struct Dato";
  // The two flattened fields add no nesting: the object holds "chiave", "digest" and "specie"
  // directly next to "dato_ms". `conversazione` is written even when false, while `da_annunciare`
  // carries omit_empty as well, so it appears only when set.
  static constexpr auto fields = Fields{
      field("chiave", &D::chiave, flatten),
      field("a", &D::a),
      field("specie", &D::come, flatten),
      field("dato_ms", &D::dato_ms),
      field("sostituito_ms", &D::sostituito_ms, omit_empty),
      field("conversazione", &D::conversazione, defaulted),
      field("da_annunciare", &D::da_annunciare, defaulted, omit_empty),
  };
};

template <>
struct UnitEnum<primo_contatto::SpeciePorta> {
  static constexpr std::array<std::string_view, 4> tags = {"persona", "schermo", "molti", "senza_limite"};
};

template <>
struct Record<primo_contatto::Porta> {
  using P = primo_contatto::Porta;
  static constexpr std::string_view expecting = "struct Porta";
  // `ritirata` may be missing on reading and is then false, but it is written each time. The two
  // limits are written only when they hold a value.
  static constexpr auto fields = Fields{
      field("chiave", &P::chiave, flatten),
      field("specie", &P::specie),
      field("emessa_ms", &P::emessa_ms),
      field("scade_ms", &P::scade_ms, omit_empty),
      field("usi_massimi", &P::usi_massimi, omit_empty),
      field("ritirata", &P::ritirata, defaulted),
  };
};

template <>
struct Record<primo_contatto::Uscente> {
  using U = primo_contatto::Uscente;
  static constexpr std::string_view expecting = "struct Uscente";
  // The key's members come after the entry's own, so the object reads "a", "porta", "chiave",
  // "digest", all at one level.
  static constexpr auto fields = Fields{
      field("a", &U::a),
      field("porta", &U::porta),
      field("chiave", &U::chiave, flatten),
  };
};

template <>
struct Record<primo_contatto::PortaDiGruppo> {
  using P = primo_contatto::PortaDiGruppo;
  static constexpr std::string_view expecting = "struct PortaDiGruppo";
  // The line order is the element order of the triple. `numero` has no omit_empty because an empty
  // value must still hold the third place, as null.
  static constexpr auto fields = Fields{
      field("testo", &P::testo),
      field("chiave", &P::chiave),
      field("numero", &P::numero),
  };
};

template <>
struct Record<primo_contatto::StatoPrimoContatto> {
  using S = primo_contatto::StatoPrimoContatto;
  using KeyMap = MapWith<ChiaveHex>;
  static constexpr std::string_view expecting = "struct Stato";
  // KeyMap sends each Key32 through ChiaveHex, and `di_gruppo` wraps it once more for its outer
  // level. Only the four optional members carry omit_empty; empty lists and maps and false flags
  // are still written. A new field should be defaulted too, or states already in the store would
  // no longer load.
  static constexpr auto fields = Fields{
      field("serbatoio", &S::serbatoio, defaulted),
      field("dati", &S::dati, defaulted),
      field("porte", &S::porte, defaulted),
      field("uscenti", &S::uscenti, defaulted),
      field("legami", &S::legami, defaulted),
      field("da_togliere", &S::da_togliere, defaulted),
      field("revoche_viste", &S::revoche_viste, defaulted),
      field("con_app_nuova", &S::con_app_nuova, defaulted),
      field("di_gruppo", &S::di_gruppo, defaulted, with<MapWith<KeyMap>>),
      field("porta_dei_gruppi", &S::porta_dei_gruppi, defaulted, omit_empty),
      field("porta_dei_gruppi_spenta", &S::porta_dei_gruppi_spenta, defaulted),
      field("rinnova_porta_dei_gruppi", &S::rinnova_porta_dei_gruppi, defaulted),
      field("porte_da_ritirare", &S::porte_da_ritirare, defaulted),
      field("versione_diversa", &S::versione_diversa, defaulted, omit_empty),
      field("porte_dei_membri", &S::porte_dei_membri, defaulted, with<KeyMap>),
      field("porte_di_gruppo", &S::porte_di_gruppo, defaulted, with<MapWith<TupleOf<primo_contatto::PortaDiGruppo>>>),
      field("membri_visti", &S::membri_visti, defaulted),
      field("ricevuti", &S::ricevuti, defaulted, with<KeyMap>),
      field("righe_vecchie", &S::righe_vecchie, defaulted),
      field("dispositivi_pronti", &S::dispositivi_pronti, defaulted),
      field("ricarica_dal_ms", &S::ricarica_dal_ms, defaulted, omit_empty),
      field("ultimo_invio_di_migrazione_ms", &S::ultimo_invio_di_migrazione_ms, defaulted, omit_empty),
      field("da_consegnare", &S::da_consegnare, defaulted),
      field("migrazione", &S::migrazione, defaulted),
      field("annunciata_a", &S::annunciata_a, defaulted),
      field("solo_con_permesso", &S::solo_con_permesso, defaulted),
      field("app_vecchia_per_le_prove", &S::app_vecchia_per_le_prove, defaulted),
      field("server_senza_porte", &S::server_senza_porte, defaulted),
  };
};

template <>
struct Record<primo_contatto::RichiestaDellaPorta> {
  using R = primo_contatto::RichiestaDellaPorta;
  static constexpr std::string_view expecting = "struct RichiestaDellaPorta";
  // No field is defaulted here, in contrast to the stored state: an answer has to carry all three
  // members.
  static constexpr auto fields = Fields{
      field("digest", &R::digest),
      field("ha_scritto", &R::ha_scritto),
      field("buste", &R::buste),
  };
};

template <>
struct Record<primo_contatto::RichiesteDellaPortaResponse> {
  static constexpr std::string_view expecting = "struct RichiesteDellaPortaResponse";
  // The list is required, so an answer without requests carries an empty list and not an empty
  // object.
  static constexpr auto fields = Fields{
      field("richieste", &primo_contatto::RichiesteDellaPortaResponse::richieste),
  };
};

template <>
struct Record<primo_contatto::esito::Ammesso> {
  static constexpr std::string_view expecting = "struct variant Esito::Ammesso";
  static constexpr auto fields = Fields{field("residui", &primo_contatto::esito::Ammesso::residui)};
};
template <>
struct Record<primo_contatto::esito::Esaurito> {
  static constexpr std::string_view expecting = "struct variant Esito::Esaurito";
  static constexpr auto fields = Fields{field("usi", &primo_contatto::esito::Esaurito::usi)};
};
template <>
struct Record<primo_contatto::esito::Scaduto> {
  static constexpr std::string_view expecting = "unit variant Esito::Scaduto";
  static constexpr auto fields = Fields{};
};
template <>
struct Record<primo_contatto::esito::Reciso> {
  static constexpr std::string_view expecting = "unit variant Esito::Reciso";
  static constexpr auto fields = Fields{};
};
template <>
struct Keyed<primo_contatto::Esito> {
  // Each tag stands at the index of its alternative in Esito: "ammesso" at 0, "esaurito" at 1,
  // "scaduto" at 2, "reciso" at 3. Reorder the variant and this list together.
  static constexpr std::array<std::string_view, 4> tags = {"ammesso", "esaurito", "scaduto", "reciso"};
};

template <>
struct UnitEnum<primo_contatto::InvitoSpecie> {
  // Same order as InvitoSpecie, from Contatto at 0 to Parole at 2.
  static constexpr std::array<std::string_view, 3> tags = {"contatto", "collegamento", "parole"};
};

}  // namespace qv::protocol::json
