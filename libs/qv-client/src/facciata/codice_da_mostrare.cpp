/*
 * Gives the invite text to show, using the stored code again while it is good and minting a new
 * one otherwise. code_to_show reads the stored code and the given invites in one store step, and
 * why_mint judges them. Calls to the service come after that step, and their outcome is saved in a
 * later one. Digests that could not be revoked are kept inside the stored code and tried again on
 * the next call. my_invite_senza_nome stands apart and reads no stored code.
 */
#include "qv/client/facciata/codice_da_mostrare.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Why the stored code is not shown again; none when it is.
std::optional<std::string_view> why_mint(const std::optional<CodiceMostrato>& codice,
                                         const std::vector<InvitoDato>& dati, std::uint64_t now_ms) {
  if (!codice) return "NonCeNe";
  // A code missing from the given invites was revoked. This is tested before use and expiry
  // because code_to_show queues only codes found used or expired for revocation.
  const bool given = std::ranges::any_of(dati, [&](const InvitoDato& d) { return d.digest == codice->digest; });
  if (!given) return "Reciso";
  if (codice->usato) return "Usato";
  // More than the margin must be left: a code that ends exactly one margin from now is already
  // replaced, and one that ends a millisecond later is still shown. The saturating sum keeps a
  // very large time from wrapping round to a small one.
  if (saturating_add(now_ms, kMargineCodiceMostratoMs) < codice->scade_ms) return std::nullopt;
  return "Scaduto";
}

// A replaced code's access invite has no end of its own before its day is over, so the service
// is told to drop it; the ones it could not be told of are kept for the next call.
std::vector<std::string> withdraw_replaced(Client& client, std::vector<std::string> digests) {
  std::vector<std::string> rimasti;
  for (auto& digest : digests) {
    auto revocato = revoke_invite(client, digest);
    // A 404 counts as done, since the service no longer has an invite to drop.
    if (revocato || revocato.error().server_status() == 404) continue;
    facciata::annota(esecuzione::Livello::Avviso, "il codice sostituito non si revoca: si riprova alla prossima volta",
                       {{"errore", error_text(revocato.error())}});
    rimasti.push_back(std::move(digest));
  }
  return rimasti;
}

}  // namespace

std::expected<std::string, ClientError> code_to_show(Client& client, std::string_view name, std::uint64_t now_ms) {
  // The name is checked before anything else, so an unreadable one costs no new code and no call
  // to the service.
  if (auto readable = facciata::nome_dell_invito(name); !readable) return std::unexpected(readable.error());
  Engine& engine = engine_of(client);
  (void)load_primo_contatto_locked(engine);
  // Left empty, this means the stored code may be shown, and then a stored code surely exists,
  // because why_mint gives a reason when there is none. The views point at string literals, so
  // they outlast the store step.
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
  if (stored && !stored->da_revocare.empty()) {
    // The list is passed as a copy, so the original is still whole for the comparison that
    // follows.
    auto rimasti = withdraw_replaced(client, stored->da_revocare);
    // What remains keeps its order, so equal lists mean nothing was withdrawn and the store need
    // not be written.
    if (rimasti != stored->da_revocare) {
      stored->da_revocare = std::move(rimasti);
      auto saved = store_entry(engine, [&](store::Store& s) { return save_codice_mostrato(s, *stored); });
      if (!saved) return std::unexpected(saved.error());
    }
  }
  if (!motivo) return write_own_invite_text(client, name, stored->chiave_hex, stored->scade_ms);

  facciata::annota(esecuzione::Livello::Info, "conio il codice da mostrare", {{"motivo", std::string(*motivo)}});
  // At the service the invite ends with its text.
  const std::uint64_t scade_ms = saturating_add(now_ms, kVitaTestoInvitoMs);
  // The new invite is made before the old one is withdrawn. If this fails, the stored code stays
  // as it was.
  auto key = create_access_invite(client, std::nullopt, AccessInviteOptions{scade_ms, std::nullopt}, now_ms);
  if (!key) return std::unexpected(key.error());
  std::vector<std::string> da_revocare = stored ? stored->da_revocare : std::vector<std::string>{};
  // A revoked code's invite is gone already.
  if (motivo == "Usato" || motivo == "Scaduto") da_revocare.push_back(stored->digest);
  // The digest is the SHA-256 of the key in hex, and why_mint later looks for it among the given
  // invites. Whatever cannot be withdrawn now is saved along with the new code.
  CodiceMostrato nuovo{to_hex(crypto::sha256(key->expose())), to_hex(key->expose()), now_ms, scade_ms, false,
                       withdraw_replaced(client, std::move(da_revocare))};
  auto saved = store_entry(engine, [&](store::Store& s) { return save_codice_mostrato(s, nuovo); });
  if (!saved) return std::unexpected(saved.error());
  return write_own_invite_text(client, name, nuovo.chiave_hex, nuovo.scade_ms);
}

std::expected<std::string, ClientError> my_invite_senza_nome(Client& client, std::string_view name,
                                                             std::uint64_t now_ms) {
  auto display_name = facciata::nome_dell_invito(name);
  if (!display_name) return std::unexpected(display_name.error());
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  return protocol::invite_to_text({std::move(nostra->address), nostra->identity, std::move(*display_name), "",
                                   saturating_add(now_ms, kVitaTestoInvitoMs), std::nullopt});
}

}  // namespace qv::client
