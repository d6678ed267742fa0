#include "chiavi/buste_a_meta.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {
namespace {

std::optional<std::uint64_t> decimale(std::string_view testo) {
  if (testo.starts_with('+')) testo.remove_prefix(1);
  if (testo.empty()) return std::nullopt;
  std::uint64_t out = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), out);
  if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return out;
}

}  // namespace

bool envelope_in_progress(GuardieInVolo& guards, const protocol::IdentityAddress& address, const Uuid& id) {
  const std::string testo = protocol::address_to_text(address);
  return guards.deliveries_in_progress.lock()->contains({testo, id});
}

std::string half_envelope_marker_text(const SegnoDellaBusta& segno) {
  return fmt::format("{}\n{}\n{}", segno.at_ms, segno.token, segno.address);
}

std::optional<SegnoDellaBusta> parse_half_envelope_marker(ByteView bytes) {
  const std::string_view testo(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!protocol::is_utf8(bytes)) return std::nullopt;
  const auto primo = testo.find('\n');
  if (primo == std::string_view::npos) return std::nullopt;
  const auto secondo = testo.find('\n', primo + 1);
  if (secondo == std::string_view::npos) return std::nullopt;
  const auto at = decimale(testo.substr(0, primo));
  if (!at) return std::nullopt;
  return SegnoDellaBusta{*at, std::string(testo.substr(primo + 1, secondo - primo - 1)),
                         std::string(testo.substr(secondo + 1))};
}

bool half_envelope_marker_fresh(Engine& engine, const protocol::IdentityAddress& address, const Uuid& id) {
  auto valore = [&]() -> std::optional<SecretBytes> {
    auto store = engine.store.lock();
    auto letto = store::meta_get(*store, delivery_marker_key(id));
    return letto ? std::move(*letto) : std::nullopt;
  }();
  if (!valore) return false;
  const auto segno = parse_half_envelope_marker(ByteView(valore->data(), valore->size()));
  if (!segno) return false;
  const std::uint64_t adesso = engine.orologio->unix_ms();
  if (segno->address != protocol::address_to_text(address)) return false;
  return adesso < saturating_add(segno->at_ms, kFreschezzaDellaBustaMs) &&
         segno->at_ms < saturating_add(adesso, kFreschezzaDellaBustaMs);
}

}  // namespace qv::client
