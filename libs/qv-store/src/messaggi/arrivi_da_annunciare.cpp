#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kArriviDaAnnunciare = "da_annunciare:";

// Zero-padded, so that key order is row order.
std::string arrival_key(std::int64_t riga) { return fmt::format("{}{:020}", kArriviDaAnnunciare, riga); }

}  // namespace

Result<void> arrivo_da_annunciare_put(Store& store, const ArrivoDaAnnunciare& arrivo) {
  const std::uint8_t flags[2] = {static_cast<std::uint8_t>(arrivo.mi_nomina), static_cast<std::uint8_t>(arrivo.via_diretta)};
  return meta_put(store, arrival_key(arrivo.riga), ByteView(flags, 2));
}

Result<void> arrivo_annunciato(Store& store, std::int64_t riga) { return meta_delete(store, arrival_key(riga)); }

Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store) {
  std::vector<ArrivoDaAnnunciare> out;
  QV_TRY(auto keys, meta_keys_with_prefix(store, kArriviDaAnnunciare));
  for (const auto& key : keys) {
    const std::string_view numero = std::string_view(key).substr(kArriviDaAnnunciare.size());
    ArrivoDaAnnunciare arrivo;
    const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), arrivo.riga);
    if (errore != std::errc{} || fine != numero.data() + numero.size()) continue;
    QV_TRY(auto value, meta_get(store, key));
    if (value && value->size() == 2) {
      arrivo.mi_nomina = (*value)[0] == 1;
      arrivo.via_diretta = (*value)[1] == 1;
    }
    out.push_back(arrivo);
  }
  return out;
}

}  // namespace qv::store
