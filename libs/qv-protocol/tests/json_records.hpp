#pragma once
// Records that exist only to exercise the codec: together they use every member kind, every
// presence rule and every enumeration style. tools/serde-goldens declares the same records.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol::json::samples {

struct Campione {
  std::string testo;
  std::uint8_t piccolo = 0;
  std::uint16_t medio = 0;
  std::uint32_t ampio = 0;
  std::uint64_t grande = 0;
  std::int32_t stretto = 0;
  std::int64_t segnato = 0;
  bool acceso = false;
  Key32 chiave{};
  Sig64 firma{};
  Uuid id;
  std::optional<std::string> nota;
  Bytes dati;
  std::vector<std::string> nomi;
  bool attivo = false;

  bool operator==(const Campione&) const = default;
};

enum class Colore { Rosso, Verde, Blu };

struct Vuoto {
  bool operator==(const Vuoto&) const = default;
};
struct Testo {
  std::string testo;
  bool forte = false;
  bool operator==(const Testo&) const = default;
};
struct Numero {
  std::uint64_t valore = 0;
  bool operator==(const Numero&) const = default;
};
struct Ignoto {
  bool operator==(const Ignoto&) const = default;
};
using Evento = std::variant<Vuoto, Testo, Numero, Ignoto>;

struct Apri {
  Uuid id;
  bool operator==(const Apri&) const = default;
};
struct Chiudi {
  bool operator==(const Chiudi&) const = default;
};
struct Comando {
  std::variant<Apri, Chiudi> azione;
  bool operator==(const Comando&) const = default;
};

struct Ammesso {
  std::uint32_t posto = 0;
  bool operator==(const Ammesso&) const = default;
};
struct Esaurito {
  bool operator==(const Esaurito&) const = default;
};
struct Rinviato {
  std::uint64_t quando_ms = 0;
  std::optional<std::string> motivo;
  bool operator==(const Rinviato&) const = default;
};
using Esito = std::variant<Ammesso, Esaurito, Rinviato>;

struct Nome {
  std::string handle;
  bool operator==(const Nome&) const = default;
};
struct Vuota {
  bool operator==(const Vuota&) const = default;
};
using Etichetta = std::variant<Nome, Vuota>;

struct Resto {
  std::string nome;
  std::uint8_t livello = 0;
  bool operator==(const Resto&) const = default;
};
struct Impostazioni {
  std::uint32_t versione = 0;
  Resto resto;
  bool ultimo = false;
  bool operator==(const Impostazioni&) const = default;
};
struct Rigido {
  std::uint8_t a = 0;
  Resto resto;
  bool operator==(const Rigido&) const = default;
};

struct Chiuso {
  std::uint8_t a = 0;
  std::optional<std::string> b;
  bool operator==(const Chiuso&) const = default;
};

// Tried in this order.
using Sigillo = std::variant<Chiuso, std::uint64_t, std::string>;

struct Cornice {
  IdentityAddress indirizzo;
  Colore colore = Colore::Rosso;
  Evento evento;
  std::optional<Comando> comando;
  std::optional<std::optional<std::string>> sfondo;
  std::map<std::string, std::uint32_t> mappa;
  Bytes kem;
  std::vector<Uuid> ids;
  Key32 segreto{};
  std::array<std::uint8_t, 4> n_f{};
  std::vector<Key32> percorso;
  std::optional<Sigillo> sigillo;

  bool operator==(const Cornice&) const = default;
};

}  // namespace qv::protocol::json::samples

namespace qv::protocol::json {

template <>
struct Record<samples::Campione> {
  using T = samples::Campione;
  static constexpr std::string_view expecting = "struct Campione";
  static constexpr auto fields = Fields{
      field("testo", &T::testo),
      field("piccolo", &T::piccolo),
      field("medio", &T::medio),
      field("ampio", &T::ampio),
      field("grande", &T::grande),
      field("stretto", &T::stretto),
      field("segnato", &T::segnato),
      field("acceso", &T::acceso),
      field("chiave", &T::chiave),
      field("firma", &T::firma),
      field("id", &T::id),
      field("nota", &T::nota),
      field("dati", &T::dati, defaulted),
      field("nomi", &T::nomi, defaulted, omit_empty),
      field("attivo", &T::attivo, defaulted),
  };
};

template <>
struct UnitEnum<samples::Colore> {
  static constexpr std::array<std::string_view, 3> tags = {"rosso", "verde", "blu"};
};

template <>
struct Record<samples::Vuoto> {
  static constexpr std::string_view expecting = "unit variant Evento::Vuoto";
  static constexpr Fields<> fields{};
};
template <>
struct Record<samples::Testo> {
  static constexpr std::string_view expecting = "struct variant Evento::Testo";
  static constexpr auto fields = Fields{
      field("testo", &samples::Testo::testo),
      field("forte", &samples::Testo::forte, defaulted),
  };
};
template <>
struct Record<samples::Numero> {
  static constexpr std::string_view expecting = "struct variant Evento::Numero";
  static constexpr auto fields = Fields{field("valore", &samples::Numero::valore)};
};
template <>
struct Record<samples::Ignoto> {
  static constexpr std::string_view expecting = "unit variant Evento::Ignoto";
  static constexpr Fields<> fields{};
};
template <>
struct Tagged<samples::Evento> {
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum Evento";
  static constexpr std::array<std::string_view, 4> tags = {"vuoto", "testo", "numero", "ignoto"};
  static constexpr std::size_t catch_all = 3;
};

template <>
struct Record<samples::Apri> {
  static constexpr std::string_view expecting = "struct variant Comando::Apri";
  static constexpr auto fields = Fields{field("id", &samples::Apri::id)};
};
template <>
struct Record<samples::Chiudi> {
  static constexpr std::string_view expecting = "unit variant Comando::Chiudi";
  static constexpr Fields<> fields{};
};
template <>
struct Tagged<samples::Comando> {
  static constexpr auto member = &samples::Comando::azione;
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum Comando";
  static constexpr std::array<std::string_view, 2> tags = {"apri", "chiudi"};
};

template <>
struct Record<samples::Ammesso> {
  static constexpr std::string_view expecting = "struct variant Esito::Ammesso";
  static constexpr auto fields = Fields{field("posto", &samples::Ammesso::posto)};
};
template <>
struct Record<samples::Esaurito> {
  static constexpr std::string_view expecting = "unit variant Esito::Esaurito";
  static constexpr Fields<> fields{};
};
template <>
struct Record<samples::Rinviato> {
  static constexpr std::string_view expecting = "struct variant Esito::Rinviato";
  static constexpr auto fields = Fields{
      field("quando_ms", &samples::Rinviato::quando_ms),
      field("motivo", &samples::Rinviato::motivo, defaulted),
  };
};
template <>
struct Keyed<samples::Esito> {
  static constexpr std::array<std::string_view, 3> tags = {"ammesso", "esaurito", "rinviato"};
};

template <>
struct Record<samples::Nome> {
  static constexpr std::string_view expecting = "struct variant Etichetta::Nome";
  static constexpr auto fields = Fields{field("handle", &samples::Nome::handle)};
};
template <>
struct Record<samples::Vuota> {
  static constexpr std::string_view expecting = "unit variant Etichetta::Vuota";
  static constexpr Fields<> fields{};
};
template <>
struct Adjacent<samples::Etichetta> {
  static constexpr std::string_view tag_key = "species";
  static constexpr std::string_view content_key = "value";
  static constexpr std::string_view expecting = "adjacently tagged enum Etichetta";
  static constexpr std::array<std::string_view, 2> tags = {"nome", "vuota"};
};

template <>
struct Record<samples::Resto> {
  static constexpr std::string_view expecting = "struct Resto";
  static constexpr auto fields = Fields{
      field("nome", &samples::Resto::nome),
      field("livello", &samples::Resto::livello, defaulted),
  };
};
template <>
struct Record<samples::Impostazioni> {
  static constexpr std::string_view expecting = "struct Impostazioni";
  static constexpr auto fields = Fields{
      field("versione", &samples::Impostazioni::versione),
      field("resto", &samples::Impostazioni::resto, flatten),
      field("ultimo", &samples::Impostazioni::ultimo, defaulted),
  };
};
template <>
struct Record<samples::Rigido> {
  static constexpr std::string_view expecting = "struct Rigido";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = Fields{
      field("a", &samples::Rigido::a),
      field("resto", &samples::Rigido::resto, flatten),
  };
};

template <>
struct Untagged<samples::Sigillo> {
  static constexpr std::string_view name = "Sigillo";
};

template <>
struct Record<samples::Cornice> {
  using T = samples::Cornice;
  static constexpr std::string_view expecting = "struct Cornice";
  static constexpr auto fields = Fields{
      field("indirizzo", &T::indirizzo),
      field("colore", &T::colore),
      field("evento", &T::evento),
      field("comando", &T::comando),
      field("sfondo", &T::sfondo, omit_empty),
      field("mappa", &T::mappa, defaulted),
      field("kem", &T::kem, with<HexBytes>, defaulted),
      field("ids", &T::ids, defaulted),
      field("segreto", &T::segreto, with<ChiaveHex>, defaulted),
      field("n_f", &T::n_f, with<ByteArray<4>>, defaulted),
      field("percorso", &T::percorso, with<Hex32List>, defaulted),
      field("sigillo", &T::sigillo, defaulted),
  };
};

template <>
struct Record<samples::Chiuso> {
  static constexpr std::string_view expecting = "struct Chiuso";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = Fields{
      field("a", &samples::Chiuso::a),
      field("b", &samples::Chiuso::b),
  };
};

}  // namespace qv::protocol::json
