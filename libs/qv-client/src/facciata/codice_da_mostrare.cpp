#include "qv/client/facciata/codice_da_mostrare.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti/inviti_dati.hpp"
#include "qv/client/contatti/primo_contatto.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::client {

namespace {

// Why the stored code is not shown again; none when it is.
std::optional<std::string_view> why_mint(const std::optional<CodiceMostrato>& codice,
                                         const std::vector<InvitoDato>& dati, std::uint64_t now_ms) {
  if (!codice) return "NonCeNe";
  const bool given = std::ranges::any_of(dati, [&](const InvitoDato& d) { return d.digest == codice->digest; });
  if (!given) return "Reciso";
  if (codice->usato) return "Usato";
  if (saturating_add(now_ms, kMargineCodiceMostratoMs) < codice->scade_ms) return std::nullopt;
  return "Scaduto";
}

}  // namespace

std::expected<std::string, ClientError> codice_da_mostrare(Client& client, std::string_view name, std::uint64_t now_ms) {
  Engine& engine = client.engine();
  (void)load_primo_contatto_locked(engine);
  std::optional<std::string_view> motivo;
  std::optional<CodiceMostrato> stored;
  auto decided = store_entry(engine, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto codice = load_codice_mostrato(s);
    if (!codice) return std::unexpected(codice.error());
    auto dati = load_inviti_dati(s);
    if (!dati) return std::unexpected(dati.error());
    motivo = why_mint(*codice, *dati, now_ms);
    stored = std::move(*codice);
    return {};
  });
  if (!decided) return std::unexpected(decided.error());
  if (!motivo) return write_own_invite_text(client, name, stored->chiave_hex, stored->scade_ms);

  facciata::registra(esecuzione::Livello::Info, "conio il codice da mostrare", {{"motivo", std::string(*motivo)}});
  auto key = create_access_invite(client, std::nullopt, AccessInviteOptions{}, now_ms);
  if (!key) return std::unexpected(key.error());
  const CodiceMostrato nuovo{to_hex(crypto::sha256(key->expose())), to_hex(key->expose()), now_ms,
                             saturating_add(now_ms, kVitaTestoInvitoMs), false};
  auto saved = store_entry(engine, [&](store::Store& s) { return save_codice_mostrato(s, nuovo); });
  if (!saved) return std::unexpected(saved.error());
  return write_own_invite_text(client, name, nuovo.chiave_hex, nuovo.scade_ms);
}

std::expected<std::string, ClientError> my_invite_senza_nome(Client& client, std::string_view name,
                                                             std::uint64_t now_ms) {
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  return protocol::invite_to_text({std::move(nostra->address), nostra->identity, std::string(name), "",
                                   saturating_add(now_ms, kVitaTestoInvitoMs), std::nullopt});
}

}  // namespace qv::client
