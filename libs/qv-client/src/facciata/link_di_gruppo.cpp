/*
 * Blocking entry points for group links: previewing one, asking to join through it, making and
 * revoking our own, and handling the waiting room. Joining is the long path: the link is read, the
 * inviter is checked against the severed contacts and looked up, KeyPackages are published, and
 * then the request is sent and recorded. The link's gettone is wiped from the parsed link once it
 * has served. The same word code is computed for an inviter's identity and for our own account, so
 * the two can be compared.
 */
#include "qv/client/facciata/link_di_gruppo.hpp"

#include <span>
#include <utility>

#include "comune.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

// KeyPackages published before asking, so that the inviter can add us at once.
constexpr std::uint32_t kPacchettiPerEntrare = 20;

// The verifying key fills bytes 0 to 31 and the dh key starts at byte 32. The order is part of the
// result: swapping the keys would change the 64 bytes and so the input to the words.
std::string group_code_of(const protocol::IdentityPublic& identity) {
  std::array<std::uint8_t, 64> bytes{};
  std::ranges::copy(identity.verifying, bytes.begin());
  std::ranges::copy(identity.dh, bytes.begin() + 32);
  return group_code_words(std::span<const std::uint8_t, 64>(bytes));
}

// The bytes are overwritten first because clear() merely sets the length to zero and leaves the
// old characters in the buffer.
void wipe_link_text(std::string& text) {
  secure_wipe(text.data(), text.size());
  text.clear();
}

}  // namespace

std::expected<GroupLinkPreview, ClientError> group_link_preview(Client& client, std::string_view text) {
  auto link = gruppi::read_group_link(text);
  if (!link) return std::unexpected(link.error());
  GroupLinkPreview preview{link->gruppo, safe_group_link_text(link->nome),
                           safe_group_link_text(link->invito.display_name), group_code_of(link->invito.identity),
                           link->invito.expires_at_ms, false};
  // An expiry of 0 means the link is never shown as expired. Otherwise the limit is inclusive:
  // with scade_ms 1000, the link is expired at 1000 and still good at 999.
  if (preview.scade_ms != 0) preview.scaduto = preview.scade_ms <= facciata::adesso_ms(engine_of(client));
  // The preview does not carry the gettone, so its bytes can go before the link is dropped.
  secure_wipe(link->gettone.data(), link->gettone.size());
  return preview;
}

std::expected<std::string, ClientError> join_group_with_link(Client& client, std::string_view text,
                                                             std::uint64_t now_ms) {
  auto link = gruppi::read_group_link(text);
  if (!link) return std::unexpected(link.error());
  Engine& engine = engine_of(client);
  const std::string inviter = protocol::address_to_text(link->invito.address);
  {
    // The lock lasts for this block alone and is released before the blocking steps that follow. A
    // severed inviter stops the join before any lookup or publication.
    auto store = engine.store.lock();
    auto severed = client_result(store::reciso_exists(*store, inviter));
    if (!severed) return std::unexpected(severed.error());
    if (*severed) return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(*store, link->invito.address)));
  }
  // Just the success of the lookup counts here; the request below is addressed with the address
  // and identity taken from the invite.
  auto known = esecuzione::block_on(client.runtime(),
                                    lookup_account_through_door(now_ms, engine, link->invito, std::nullopt, 0));
  if (!known) return std::unexpected(known.error());
  // Under the group operations' turn, as every other publication: the MLS state it writes is theirs.
  auto published =
      esecuzione::block_on(client.runtime(), gruppi::publish_key_packages_body(engine, kPacchettiPerEntrare));
  if (!published) return std::unexpected(published.error());
  protocol::MessageBody body;
  // The body must take the gettone before the next line wipes the link's string, or the request
  // would carry an empty one.
  body.value = protocol::MessageBody::RichiestaGruppo{link->gruppo, link->gettone};
  wipe_link_text(link->gettone);
  auto sent = esecuzione::block_on(client.runtime(), send_message_body_to(shared_engine_of(client), link->invito.address,
                                                                          link->invito.identity, std::move(body)));
  if (!sent) return std::unexpected(sent.error());
  {
    // The request is recorded after it was sent, so a failed send leaves no record. If this write
    // fails, the error is returned although the message has gone out.
    auto store = engine.store.lock();
    if (auto put = client_result(store::richiesta_gruppo_put(*store, link->gruppo, inviter, now_ms)); !put) {
      return std::unexpected(put.error());
    }
  }
  // The door's access keys are given up last, once the request has been sent and recorded; a
  // failure above leaves them untouched by this step.
  if (auto dropped = forget_door_access_keys(engine, link->invito.address); !dropped) {
    return std::unexpected(dropped.error());
  }
  return std::move(link->nome);
}

std::expected<std::string, ClientError> codice_del_mio_gruppo(Client& client) {
  auto own = load_own_identity(client);
  if (!own) return std::unexpected(own.error());
  auto account = esecuzione::block_on(client.runtime(), own_account_identity(engine_of(client), std::move(*own)));
  if (!account) return std::unexpected(account.error());
  return group_code_of(*account);
}

std::expected<std::string, ClientError> make_group_link(Client& client, std::string_view group_id,
                                                        std::uint64_t now_ms) {
  auto text = esecuzione::block_on(client.runtime(),
                                   gruppi::create_group_link(engine_of(client), std::string(group_id), now_ms));
  if (!text) return std::unexpected(text.error());
  // The web form is built before the wipe, which empties the source text. The returned string
  // still holds the link, so its care passes to the caller.
  std::string web = protocol::link_to_web_url(*text);
  wipe_link_text(*text);
  return web;
}

std::expected<void, ClientError> revoke_group_link(Client& client, std::string_view group_id) {
  return esecuzione::block_on(client.runtime(), gruppi::revoke_group_link(engine_of(client), std::string(group_id)));
}

// Unlike making and revoking a link, this call and the two for the waiting room return directly,
// without block_on.
std::expected<void, ClientError> segna_link_ritirato_visto(Client& client, std::string_view group_id) {
  return gruppi::mark_link_withdrawal_seen(engine_of(client), group_id);
}

std::expected<std::optional<gruppi::SalaDAttesa>, ClientError> leggi_sala_d_attesa(Client& client,
                                                                            std::string_view group_id) {
  return gruppi::leggi_sala_d_attesa(engine_of(client), group_id);
}

std::expected<void, ClientError> chiudi_sala_d_attesa(Client& client, std::string_view group_id) {
  return gruppi::chiudi_sala_d_attesa(engine_of(client), group_id);
}

}  // namespace qv::client
