/*
 * Takes one one-to-one envelope from ciphertext to its effects, inside the caller's store
 * transaction. It opens the envelope on a copy of the session, writes the advanced session back,
 * records the envelope as seen, and only then looks at who sent it and what the body asks. A
 * blocked or severed sender therefore still moves the session forward, but its side data and body
 * are left alone. What was read at the opening is reused where the context carries it, and the
 * session and contact are handed on through the side outputs when all succeeds.
 */
#include "ricezione/elaborazione.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/dati_a_lato.hpp"
#include "ricezione/impronta.hpp"
#include "ricezione/seguito.hpp"
#include "qv/crypto/hex.hpp"
#include "annotatore.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "per_tipo.hpp"
#include "sessioni.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;


// An opened envelope together with the session that must be stored for it. The two belong
// together: saving another session than to_save would lose the ratchet step this opening made.
struct Aperto {
  protocol::OneToOneSession to_save;
  protocol::OpenedEnvelope opened;
  // True only when the previous session opened the envelope and takes the current one's place.
  bool previous_kept = false;
  // Against the session stored, read in this transaction.
  ChiaviKem kem = ChiaviKem::cambiate;
};

// Works on the session it is given and may advance it, so callers pass a copy and drop that copy
// when opening fails.
std::expected<protocol::OpenedEnvelope, ClientError> open_with(protocol::OneToOneSession& session,
                                                               const protocol::Envelope& envelope) {
  auto opened = protocol::open_envelope(session, system_random(), envelope, protocol::FULL_CAPABILITY_MASK);
  if (!opened) return std::unexpected(client_error_from_protocol(opened.error()));
  return std::move(*opened);
}

// The stored session of the sending device, else the previous one it keeps: a sibling or peer
// that fell back to our earlier session still reaches us through it.
std::expected<Aperto, ClientError> open_stored(const protocol::OneToOneSession& current, const DeliveryContext& c) {
  // The copy keeps `current` as it was stored, which the fallback below and the key comparison in
  // decrypt both rely on.
  protocol::OneToOneSession session = current;
  auto first = open_with(session, c.envelope);
  if (first) return std::expected<Aperto, ClientError>(std::in_place, std::move(session), std::move(*first), false);
  // With no previous session to try, the current one's error is the answer.
  if (!current.perdente) return std::unexpected(std::move(first).error());
  auto previous = protocol::session_from_stored(*current.perdente);
  // A previous session counts only if it is with the same peer under the same identity; otherwise
  // it could open a message for an identity the current session does not vouch for.
  if (!previous || previous->peer != current.peer || previous->peer_identity != current.peer_identity) {
    return std::unexpected(std::move(first).error());
  }
  // Asked before the attempt, because opening may change the ratchet. It decides which error to
  // report: the previous session's if it had a key for this header, otherwise the current
  // session's, as the envelope was then not shown to belong to the previous one.
  const bool had_key = protocol::ratchet_has_key_for(previous->ratchet, c.envelope.payload.header);
  auto second = open_with(*previous, c.envelope);
  if (!second) return std::unexpected(had_key ? std::move(second).error() : std::move(first).error());
  // The sender says it cannot open what we send, and says so through the previous session. That
  // session is therefore saved as the main one, and the current one is not carried along.
  if (ricezione::is_non_si_apre(*second)) {
    ricezione::annota(esecuzione::Livello::Info, "il fratello non apre la nostra: si tiene la sua",
                      {{"corrente", ricezione::hex_id(current)}, {"precedente", ricezione::hex_id(*previous)}});
    return Aperto{std::move(*previous), std::move(*second), true};
  }
  // For other messages the current session stays in front and only its stored previous one is
  // replaced by the advanced snapshot. Without that, the next message through the previous session
  // would start again from the old ratchet state.
  protocol::OneToOneSession kept = current;
  kept.perdente = std::make_shared<const protocol::SessionSnapshot>(protocol::session_to_stored(*previous));
  return Aperto{std::move(kept), std::move(*second), false};
}

std::expected<Aperto, ClientError> decrypt(store::Store& store, const DeliveryContext& c) {
  // The session just stored opened it already, on a copy; its keys are all written again.
  if (c.gia_aperta) return Aperto{c.gia_aperta->sessione, c.gia_aperta->aperta, false, ChiaviKem::cambiate};
  // As the opening read it, when the store is unchanged since.
  std::optional<ricezione::SessioneLetta> read_now;
  // Points either at the reading the context brought or at read_now, which is declared outside the
  // branch so that it outlives the pointer.
  const std::optional<ricezione::SessioneLetta>* stored = c.letta ? &c.letta->sessione : nullptr;
  if (!stored) {
    auto read = ricezione::read_session(store, c.sender, c.sender_device);
    if (!read) return std::unexpected(std::move(read).error());
    read_now = std::move(*read);
    stored = &read_now;
  }
  // Three layers are peeled off here: the pointer, the optional that is empty when no session is
  // stored, and the reading that may hold an error. An empty one is reported as an unknown
  // contact, a failed one with its own error.
  if (!*stored) return std::unexpected(errore<Codice::contatto_sconosciuto>(protocol::address_to_text(c.sender)));
  if (!**stored) return std::unexpected((**stored).error());
  const protocol::OneToOneSession& current = ***stored;
  auto aperto = open_stored(current, c);
  // Equal KEM keys let write_session know they are as saved. When an envelope came through the
  // previous session and the current one stayed in front, the ratchets compared are the same, so
  // this holds; in other cases it depends on the step just made.
  if (aperto && protocol::same_kem_keys(current.ratchet, aperto->to_save.ratchet)) {
    aperto->kem = ChiaviKem::come_salvate;
  }
  return aperto;
}

// A blocked or severed sender reaches nothing; only a call it tried to start is told. The
// intake's reading holds while the store is as it was then.
std::expected<bool, ClientError> sender_shut_out(store::Store& store, const std::optional<protocol::Contact>& contact,
                                                 const DeliveryContext& c) {
  // The contact's own flag settles it without a store read; the severed list matters also for a
  // sender with no contact row.
  if (contact && contact->blocked) return true;
  if (c.reciso) return *c.reciso;
  return client_result(store::is_reciso(store, c.sender));
}

// As the opening read it while the store has not changed since, else read now.
std::expected<ricezione::ContattoLetto, ClientError> read_sender_contact(store::Store& store, const DeliveryContext& c) {
  ricezione::ContattoLetto out;
  if (c.letta) {
    out.contatto = c.letta->contatto;
  } else {
    auto contact = client_result(store::get_contact(store, c.sender));
    if (!contact) return std::unexpected(contact.error());
    out.contatto = std::move(*contact);
  }
  // Taken after the session and envelope writes, so those do not count as changes made since this
  // contact was read.
  out.changes = store.connection().total_changes();
  return out;
}

// Only the opening step of a call counts. A fallback text, another body or a later step of a call
// gives false.
bool opens_call_proposal(const protocol::OpenedEnvelope& opened) {
  const auto* message = std::get_if<protocol::OpenedMessage>(&opened);
  if (!message) return false;
  const auto* call = std::get_if<B::Chiamata>(&message->body.value);
  return call && call->passo == protocol::SegnaleChiamata::Proposta;
}

// The envelope opened and its session saved: what the body asks for.
std::expected<ProcessOutcome, ClientError> act_on_opened(Engine& engine, store::Store& store, const DeliveryContext& c,
                                                         SideOutputs& side, const Aperto& aperto,
                                                         const ricezione::ContattoLetto& mittente, std::uint64_t now) {
  auto shut_out = sender_shut_out(store, mittente.contatto, c);
  if (!shut_out) return std::unexpected(shut_out.error());
  // This is a success, not an error: the session and seen record already written stay part of the
  // delivery, and nothing else of the message is used.
  if (*shut_out) {
    ProcessOutcome out;
    if (opens_call_proposal(aperto.opened)) out.events.push_back(eventi::ChiamataScartata{});
    return out;
  }

  // Static, so it outlives each Ricevuto that is given it in place of a payload's gossip.
  static const std::optional<protocol::KtGossip> kNoGossip;
  // A fallback carries only text: it gets an empty message id, no gossip and no side data, and
  // goes on as a plain text body. Empty text is dropped, not stored as an empty message.
  if (const auto* fallback = std::get_if<protocol::OpenedFallback>(&aperto.opened)) {
    ricezione::Ricevuto r{engine, store, c, {}, kNoGossip, false, now, mittente};
    if (fallback->text.empty()) return r.dropped();
    return ricezione::store_received_message(r, B{B::Text{fallback->text, std::nullopt, std::nullopt, {}, std::nullopt}});
  }
  const auto& payload = std::get<protocol::OpenedMessage>(aperto.opened);
  if (auto taken = take_payload_side_data(engine, store, c, payload, side); !taken) {
    return std::unexpected(taken.error());
  }
  ricezione::Ricevuto r{engine, store, c, payload.id, payload.gossip, aperto.previous_kept, now, mittente};
  return ricezione::act_on_body(r, payload.body);
}

class ElaborazioneReale final : public ElaborazioneUnoAUno {
 public:
  // The order matters. The session is saved before the body is acted on, so handlers that use the
  // store find the advanced one. An error at any step is returned, and then side.scritta stays
  // unfilled.
  std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                const DeliveryContext& c, SideOutputs& side) override {
    const std::uint64_t now = engine.orologio->unix_ms();
    auto aperto = decrypt(store, c);
    if (!aperto) return std::unexpected(std::move(aperto).error());
    if (auto saved = ricezione::write_session(store, aperto->to_save, c.sender_device, now, aperto->kem); !saved) {
      return std::unexpected(saved.error());
    }
    // Read right after the session write and before the body acts. If the body or the side data
    // then writes a session or a contact, the store's count no longer matches this one, which
    // tells that the copies in side.scritta may be stale.
    const std::int64_t saved_at = store.session_and_contact_writes();
    if (auto seen = client_result(store::busta_vista_record(store, c.impronta.text, c.at_ms, now)); !seen) {
      return std::unexpected(seen.error());
    }

    auto mittente = read_sender_contact(store, c);
    if (!mittente) return std::unexpected(mittente.error());
    auto out = act_on_opened(engine, store, c, side, *aperto, *mittente, now);
    // Moved only now, since act_on_opened reads both by reference.
    if (out) side.scritta.emplace(std::move(aperto->to_save), std::move(mittente->contatto), saved_at);
    return out;
  }
};

}  // namespace

std::shared_ptr<ElaborazioneUnoAUno> one_to_one_processing() { return std::make_shared<ElaborazioneReale>(); }

// From the sender's own row: every message names its sender, and opening the whole book for it
// made each message cost as much as the book.
std::expected<std::string, ClientError> sender_username(store::Store& store, const protocol::IdentityAddress& address) {
  auto contact = client_result(store::get_contact(store, address));
  if (!contact) return std::unexpected(contact.error());
  return username_of(*contact, address);
}

std::string username_of(const std::optional<protocol::Contact>& contact, const protocol::IdentityAddress& address) {
  if (contact) return contact->username;
  return protocol::placeholder_username_for_address(address);
}

GossipNotice gossip_notice(store::Store& store, const protocol::IdentityAddress& sender, const protocol::KtGossip& gossip) {
  auto name = sender_username(store, sender);
  return GossipNotice{name ? std::move(*name) : std::string{}, gossip};
}

bool mentions_me(const protocol::IdentityAddress& own, const protocol::MessageBody& body) {
  const std::string me = protocol::address_to_text(own);
  // Without this, an empty address of ours would match a mention whose address is empty too.
  if (me.empty()) return false;
  return std::ranges::any_of(protocol::valid_mentions(body), [&](const protocol::Menzione* m) { return m->indirizzo == me; });
}

}  // namespace qv::client
