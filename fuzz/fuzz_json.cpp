// The record codec's reader on any bytes: a described record from text, and the held value
// in both forms with the same record read from it. Nothing may crash, and memory stays
// bounded by the input (the nesting limit holds the recursion).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "qv/protocol/json.hpp"
#include "seeds.hpp"

namespace json = qv::protocol::json;

namespace {

struct Testo {
  std::string testo;
  bool forte = false;
};
struct Vuoto {};
using Evento = std::variant<Vuoto, Testo>;

enum class Colore { Rosso, Verde };

// The field types are chosen for their spread: a checked address, an integer, fixed and variable
// bytes, a list, a map, a tagged variant, an enum and a nested optional each pass through the
// codec.
struct Campo {
  qv::protocol::IdentityAddress indirizzo;
  std::optional<std::uint32_t> numero;
  qv::Key32 chiave{};
  qv::Bytes dati;
  qv::Bytes kem;
  std::vector<qv::Uuid> ids;
  std::map<std::string, std::int64_t> mappa;
  Evento evento;
  Colore colore = Colore::Rosso;
  // Two levels of optional keep three states apart: outer unset, outer set with nothing inside,
  // and a string.
  std::optional<std::optional<std::string>> sfondo;
};

}  // namespace

namespace qv::protocol::json {
template <>
struct Record<Vuoto> {
  static constexpr std::string_view expecting = "unit variant Evento::Vuoto";
  static constexpr Fields<> fields{};
};
template <>
struct Record<Testo> {
  static constexpr std::string_view expecting = "struct variant Evento::Testo";
  static constexpr auto fields = Fields{field("testo", &Testo::testo), field("forte", &Testo::forte, defaulted)};
};
template <>
struct Tagged<Evento> {
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum Evento";
  // The tags stand in the order of the alternatives of `Evento`: "vuoto" for `Vuoto`, "testo" for
  // `Testo`. Reorder the two together.
  static constexpr std::array<std::string_view, 2> tags = {"vuoto", "testo"};
};
template <>
struct UnitEnum<Colore> {
  // Same order as the enumerators of `Colore`.
  static constexpr std::array<std::string_view, 2> tags = {"rosso", "verde"};
};
template <>
struct Record<Campo> {
  static constexpr std::string_view expecting = "struct Campo";
  // `dati` and `kem` have the same C++ type; `with<HexBytes>` gives `kem` another codec, so both
  // byte forms are read.
  static constexpr auto fields = Fields{
      field("indirizzo", &Campo::indirizzo),
      field("numero", &Campo::numero),
      field("chiave", &Campo::chiave, defaulted),
      field("dati", &Campo::dati, defaulted),
      field("kem", &Campo::kem, with<HexBytes>, defaulted),
      field("ids", &Campo::ids, defaulted),
      field("mappa", &Campo::mappa, defaulted),
      field("evento", &Campo::evento),
      field("colore", &Campo::colore, defaulted),
      field("sfondo", &Campo::sfondo, omit_empty),
  };
};
}  // namespace qv::protocol::json

std::vector<qv::Bytes> qv::fuzz::seeds() {
  Campo campo;
  campo.numero = 7;
  campo.dati = {1, 2, 3};
  campo.kem = {0xab};
  campo.ids = {qv::Uuid{}};
  campo.mappa = {{"a", -1}};
  campo.evento = Testo{"ciao", true};
  campo.colore = Colore::Verde;
  // The outer optional is set and the inner one empty, a state the default `Campo{}` of the second
  // seed does not have.
  campo.sfondo = std::optional<std::string>{};
  return {qv::to_bytes(json::to_json(campo)), qv::to_bytes(json::to_json(Campo{}))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = json::from_json<Campo>(text)) {
    // What reads must write and read again.
    auto again = json::from_json<Campo>(json::to_json(*record));
    // Only a failed second read traps; the two records are not compared.
    if (!again) __builtin_trap();
  }
  // The form that parsed the value is also handed to `from_value`, so the two never mix. Results
  // are dropped: a refusal is fine here, a crash is not.
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    if (auto held = json::parse_value(text, form)) {
      (void)json::from_value<Campo>(*held, form);
      (void)json::to_json(*held);
    }
  }
  return 0;
}
