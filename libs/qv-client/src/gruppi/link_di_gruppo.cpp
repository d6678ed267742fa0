/*
 * Keeps a group's link alive in its stored record and turns it into text and back. Edits go
 * through `change_stored_record`, which runs a lambda on the record and yields the changed record,
 * or nothing when there was none to change. `create_group_link` joins the pieces: it finds the
 * group, lets `ritira_link_gruppo` settle whether this device may hand out a link, picks or makes
 * a token, and wraps it in an invite from this account. `now_ms` comes from the caller, except in
 * `ritira_link_gruppo`, which reads the engine's clock.
 */
#include "gruppi/link_di_gruppo.hpp"

#include <algorithm>

#include "errore/esiti.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "gruppi/scrittura_diretta.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/regole_del_link.hpp"
#include "gruppi/richieste.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/satura.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::client::gruppi {
namespace {

// Compared with the parser's own detail text in `read_group_link`, so it has to match that text
// exactly; otherwise the specific refusal there gives way to the general conversion.
constexpr std::string_view kNonUnLinkDiGruppo = "non e un link di gruppo";

// Clears the live link only. `link_ritirato_ms` is left alone, which lets `ritira_link_gruppo` set
// it and call this in the same change.
void drop_link_fields(protocol::GroupInfo& g) {
  g.link_token.reset();
  g.link_scade_ms.reset();
  g.link_ingressi.clear();
  g.link_rimandate.clear();
  g.link_avvisati.clear();
}

void drop_entries_older_than_hour(protocol::GroupInfo& g, std::uint64_t now_ms) {
  // The limit is inclusive: an entry made at 1000 goes as soon as `now_ms` reaches 1000 +
  // `kOraDelLinkMs`. One stamped later than `now_ms` stays. The sum saturates, since a wrapped one
  // would come out small and drop the entry at once.
  std::erase_if(g.link_ingressi,
                [&](const protocol::IngressoDalLink& e) { return now_ms >= saturating_add(e.quando_ms, kOraDelLinkMs); });
}

}  // namespace

std::expected<std::pair<std::string, std::uint64_t>, ClientError> renew_link_token(Engine& engine,
                                                                                   std::string_view group_id,
                                                                                   std::uint64_t now_ms) {
  const std::string token = to_hex(system_random().array<protocol::kGroupLinkTokenBytes>());
  const std::uint64_t scade = saturating_add(now_ms, kLinkValidoMs);
  // The lists describe the use of the old token, so they are emptied in the same change that
  // replaces it.
  auto stored = change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    g.link_token = token;
    g.link_scade_ms = scade;
    g.link_ingressi.clear();
    g.link_rimandate.clear();
    g.link_avvisati.clear();
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(unknown_group());
  return std::pair{token, scade};
}

std::expected<std::uint64_t, ClientError> ensure_link_scade_ms(Engine& engine, std::string_view group_id,
                                                               std::uint64_t now_ms) {
  // The fresh expiry is only a starting value: with 5000 already stored, the lambda puts 5000 in
  // `answer` and leaves the record's value as it is. A stored expiry comes back even when it has
  // passed, so the caller has to compare it with the time.
  std::uint64_t answer = saturating_add(now_ms, kLinkValidoMs);
  auto stored = change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    if (g.link_scade_ms) {
      answer = *g.link_scade_ms;
    } else {
      g.link_scade_ms = answer;
    }
  });
  if (!stored) return std::unexpected(stored.error());
  return answer;
}

// True leaves the record untouched. False covers both a link just dropped and a group that had
// none. An error means the rights could not be read, and must not be taken for either answer.
std::expected<bool, ClientError> ritira_link_gruppo(Engine& engine, std::string_view group_id) {
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  auto opened = require_group(engine, **participant, group_id);
  if (!opened) return std::unexpected(opened.error());
  if (mls::is_group_admin(opened->group, (*participant)->participant().identity().label)) return true;

  const std::uint64_t now = engine.orologio->unix_ms();
  bool dropped = false;
  // The time and the event depend on a token still being there, so a second call neither moves
  // `link_ritirato_ms` nor tells the user again. The test has to come before `drop_link_fields`,
  // which resets the token.
  auto stored = change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    if (g.link_token) {
      annota("link di chi non amministra il gruppo: gettone buttato");
      g.link_ritirato_ms = now;
      dropped = true;
    }
    drop_link_fields(g);
  });
  if (!stored) return std::unexpected(stored.error());
  // Told only once the write has succeeded; the group's name comes from the record just written.
  if (dropped && *stored) push_event(engine, eventi::GroupLinkRitirato{std::string(group_id), (*stored)->name});
  return false;
}

std::expected<void, ClientError> drop_group_link(Engine& engine, std::string_view group_id) {
  auto stored = change_stored_record(engine, group_id, [](protocol::GroupInfo& g) {
    drop_link_fields(g);
  });
  if (!stored) return std::unexpected(stored.error());
  return {};
}

// Clears both notice times together and leaves the token and its lists as they are.
std::expected<void, ClientError> mark_link_withdrawal_seen(Engine& engine, std::string_view group_id) {
  auto stored = change_stored_record(engine, group_id, [](protocol::GroupInfo& g) {
    g.link_ritirato_ms.reset();
    g.link_chiuso_per_rimozione_ms.reset();
  });
  if (!stored) return std::unexpected(stored.error());
  return {};
}

std::expected<std::optional<protocol::GroupInfo>, ClientError> record_link_ingresso(Engine& engine,
                                                                                    std::string_view group_id,
                                                                                    std::string_view chi,
                                                                                    std::uint64_t now_ms) {
  // Someone who gets in no longer needs a postponed request, so it goes in the same write that
  // adds the entry. Entries are not merged: the same person entering twice within the hour is
  // listed twice.
  return change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    drop_entries_older_than_hour(g, now_ms);
    g.link_ingressi.push_back({std::string(chi), now_ms});
    std::erase_if(g.link_rimandate, [&](const protocol::RichiestaRimandata& r) { return r.chi == chi; });
  });
}

std::expected<std::optional<protocol::GroupInfo>, ClientError> prune_link_ingressi(Engine& engine,
                                                                                   std::string_view group_id,
                                                                                   std::uint64_t now_ms) {
  return change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    drop_entries_older_than_hour(g, now_ms);
  });
}

std::expected<std::optional<protocol::GroupInfo>, ClientError> record_richiesta_rimandata(
    Engine& engine, std::string_view group_id, const RichiestaDaRimandare& request, bool& accepted) {
  // `accepted` is set only inside the lambda. With no stored record it keeps the caller's value,
  // and it can be set even though the write then fails, so the result has to be looked at first.
  return change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    accepted = postpone_link_request(
        g.link_rimandate, {request.etichetta, protocol::address_to_text(request.address),
                           protocol::placeholder_username_for_address(request.address), request.arrivata_ms});
  });
}

void notice_refused_reentry(Engine& engine, std::string_view group_id, std::string_view group_name,
                            const std::optional<std::string>& link_gettone_chiuso, std::string_view presented,
                            const std::vector<std::string>& rimossi, std::string_view label,
                            const protocol::IdentityAddress& address) {
  // Both conditions must hold, the closed link's token and a label on the removed list; failing
  // either one ends the call silently.
  if (!link_gettone_chiuso || !equal_ct(as_bytes(*link_gettone_chiuso), as_bytes(presented))) return;
  if (!label_in_list(rimossi, label, address)) return;
  push_event(engine, eventi::GroupRientroRifiutato{std::string(group_id), std::string(group_name), std::string(label)});
}

std::expected<protocol::GroupLink, ClientError> read_group_link(std::string_view text) {
  const std::string_view trimmed = regole::trim_white_space(text);
  // Text that `parse_shared_link` does not accept goes on to the group link parser as trimmed, so
  // both forms can be pasted.
  const std::string canonical = protocol::parse_shared_link(trimmed).value_or(std::string(trimmed));
  auto link = protocol::parse_group_link(canonical);
  if (link) return std::move(*link);
  const auto& e = link.error();
  // Only this exact parser outcome gets the plain message; other failures keep their converted
  // error.
  if (e.kind == protocol::ProtocolError::Kind::InvalidInvite &&
      e.invite.kind == protocol::InviteDecodeError::Kind::Altro && e.invite.detail == kNonUnLinkDiGruppo) {
    return std::unexpected(errore<Codice::gruppo>("questo non e un link di gruppo"));
  }
  return std::unexpected(client_error_from_protocol(e));
}

boost::asio::awaitable<std::expected<std::string, ClientError>> create_group_link(Engine& engine,
                                                                                  std::string group_id,
                                                                                  std::uint64_t now_ms) {
  QV_CO_TRY(auto list, groups_list_locked(engine));
  const auto found = std::ranges::find(list, group_id, &protocol::GroupInfo::id);
  if (found == list.end()) co_return std::unexpected(unknown_group());
  // A reference into the local `list`, which lives as long as the coroutine, so it stays valid
  // across the `co_await` below. It is a snapshot: the changes stored below do not show in it,
  // which is why the new expiry or token is taken from the calls' results.
  const protocol::GroupInfo& record = *found;

  QV_CO_TRY(auto admin, ritira_link_gruppo(engine, group_id));
  if (!admin) co_return std::unexpected(errore<Codice::link_solo_amministratori>());

  std::string token;
  std::uint64_t scade = 0;
  // A token without an expiry is kept and given one. With an expiry of 5000, the same token is
  // reused at 4999 and replaced at 5000. The second test can read `link_scade_ms` directly because
  // this branch has already taken the case where it is missing.
  if (record.link_token && !record.link_scade_ms) {
    QV_CO_TRY(auto ensured, ensure_link_scade_ms(engine, group_id, now_ms));
    token = *record.link_token;
    scade = ensured;
  } else if (record.link_token && now_ms < *record.link_scade_ms) {
    token = *record.link_token;
    scade = *record.link_scade_ms;
  } else {
    QV_CO_TRY(auto renewed, renew_link_token(engine, group_id, now_ms));
    std::tie(token, scade) = std::move(renewed);
  }

  QV_CO_TRY(auto own, load_own_identity(engine));
  std::string shown;
  {
    // The block ends the hold on the store mutex before the `co_await` that follows.
    auto store = engine.store.lock();
    QV_CO_TRY(auto profilo, client_result(store::load_profilo(*store)));
    shown = profilo.nome_mostrato.value_or("");
  }
  QV_CO_TRY(auto account, co_await own_account_identity(engine, own));
  // Our first-contact state must still read before anyone is sent to us.
  QV_CO_TRY_VOID(load_primo_contatto_locked(engine));

  // The invite carries the same expiry as the token, so the text and the stored record agree on
  // when the link ends.
  protocol::Invite invito{own.address, account, std::move(shown), "", scade, std::nullopt};
  co_return protocol::group_link_to_text(protocol::GroupLink{group_id, record.name, std::move(token), std::move(invito)});
}

}  // namespace qv::client::gruppi
