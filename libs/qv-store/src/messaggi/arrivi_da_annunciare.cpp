#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::array kTipiDiArrivo = {TipoDiArrivo::Persona, TipoDiArrivo::Gruppo};

constexpr std::string_view arrival_prefix(TipoDiArrivo tipo) {
  return tipo == TipoDiArrivo::Gruppo ? "da_annunciare_di_gruppo:" : "da_annunciare:";
}

// Zero-padded, so that key order is row order.
std::string arrival_key(TipoDiArrivo tipo, std::int64_t riga) { return fmt::format("{}{:020}", arrival_prefix(tipo), riga); }

// A one-to-one mark holds its two flags, a group mark its group's id.
Bytes arrival_value(const ArrivoDaAnnunciare& arrivo) {
  if (arrivo.tipo == TipoDiArrivo::Gruppo) return Bytes(arrivo.group_id.begin(), arrivo.group_id.end());
  return Bytes{static_cast<std::uint8_t>(arrivo.mi_nomina), static_cast<std::uint8_t>(arrivo.via_diretta)};
}

void read_arrival_value(ArrivoDaAnnunciare& arrivo, ByteView value) {
  if (arrivo.tipo == TipoDiArrivo::Gruppo) {
    arrivo.group_id.assign(value.begin(), value.end());
  } else if (value.size() == 2) {
    arrivo.mi_nomina = value[0] == 1;
    arrivo.via_diretta = value[1] == 1;
  }
}

}  // namespace

Result<void> arrivo_da_annunciare_put(Store& store, const ArrivoDaAnnunciare& arrivo) {
  return meta_put(store, arrival_key(arrivo.tipo, arrivo.riga), arrival_value(arrivo));
}

Result<void> arrivo_annunciato(Store& store, TipoDiArrivo tipo, std::int64_t riga) {
  return meta_delete(store, arrival_key(tipo, riga));
}

Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store) {
  std::vector<ArrivoDaAnnunciare> out;
  for (const auto tipo : kTipiDiArrivo) {
    const auto prefix = arrival_prefix(tipo);
    QV_TRY(auto keys, meta_keys_with_prefix(store, prefix));
    for (const auto& key : keys) {
      const std::string_view numero = std::string_view(key).substr(prefix.size());
      ArrivoDaAnnunciare arrivo{.tipo = tipo};
      const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), arrivo.riga);
      if (errore != std::errc{} || fine != numero.data() + numero.size()) continue;
      QV_TRY(auto value, meta_get(store, key));
      if (value) read_arrival_value(arrivo, ByteView(value->data(), value->size()));
      out.push_back(std::move(arrivo));
    }
  }
  return out;
}

}  // namespace qv::store
