/*
 * Stores a switch with its generation number, a second generation that is still to be told, and a
 * separate typing display flag, each under its own meta key. Flags are read from their first byte
 * and generations are eight little-endian bytes; the getters supply the defaults where a value is
 * missing.
 */
#include "qv/store/account/passa_dal_server.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kPassa = "passa_dal_server";
constexpr std::string_view kGenerazione = "passa_dal_server_gen";
constexpr std::string_view kDaDire = "passa_dal_server_da_dire";
constexpr std::string_view kMostraQuandoScrivo = "mostra_quando_scrivo";

// None when absent or empty.
Result<std::optional<bool>> flag(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value || value->empty()) return std::optional<bool>{};
  return std::optional<bool>((*value)[0] != 0);
}

// Any length other than 8 reads as none. Generation 258 is stored as 02 01 followed by six zero
// bytes.
Result<std::optional<std::uint64_t>> generation(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value || value->size() != 8) return std::optional<std::uint64_t>{};
  return ByteReader(*value).u64_le();
}

Result<void> put_generation(Store& store, std::string_view key, std::uint64_t value) {
  return meta_put(store, key, ByteWriter{}.u64_le(value).finish());
}

}  // namespace

Result<bool> passa_dal_server_is_on(Store& store) {
  QV_TRY(auto on, flag(store, kPassa));
  return on.value_or(false);
}

// With nothing stored the result is generation 0 and off.
Result<PassaDalServer> get_passa_dal_server(Store& store) {
  QV_TRY(auto gen, generation(store, kGenerazione));
  QV_TRY(bool on, passa_dal_server_is_on(store));
  return PassaDalServer{gen.value_or(0), on};
}

// The flag goes first, so if writing it fails the generation is left as it was.
Result<void> set_passa_dal_server(Store& store, const PassaDalServer& setting) {
  const std::uint8_t value[] = {static_cast<std::uint8_t>(setting.acceso ? 1 : 0)};
  QV_TRY_VOID(meta_put(store, kPassa, value));
  return put_generation(store, kGenerazione, setting.generazione);
}

Result<std::optional<std::uint64_t>> get_passa_dal_server_da_dire(Store& store) { return generation(store, kDaDire); }

// Passing none deletes the key, which get_passa_dal_server_da_dire then reports as nothing to
// tell.
Result<void> set_passa_dal_server_da_dire(Store& store, std::optional<std::uint64_t> generazione) {
  if (generazione) return put_generation(store, kDaDire, *generazione);
  return meta_delete(store, kDaDire);
}

// Defaults to on when unset, unlike passa_dal_server_is_on, which defaults to off.
Result<bool> get_mostra_quando_scrivo(Store& store) {
  QV_TRY(auto on, flag(store, kMostraQuandoScrivo));
  return on.value_or(true);
}

}  // namespace qv::store
