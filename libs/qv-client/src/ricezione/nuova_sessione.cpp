#include "ricezione/nuova_sessione.hpp"

#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "ricezione/mittente.hpp"
#include "ricezione/risposta.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "annotatore.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "sessioni.hpp"
#include "ricezione/sessioni.hpp"

namespace qv::client {

namespace {

using PK = protocol::ProtocolError::Kind;
using ricezione::read_session;
using ricezione::unanswered;

constexpr std::string_view kEtichettaHandshake = "morvane/handshake-accettato/v1";

std::string handshake_key(store::Store& store, const protocol::InitialMessage& initial) {
  const Digest32 digest =
      crypto::sha256_of_parts({as_bytes(kEtichettaHandshake), ByteView(initial.ephemeral), ByteView(initial.kem_ciphertext)});
  return fmt::format("{}:{}:{}", kHandshakeAccettato, initial.signed_prekey_id,
                     store::blind_index(store.root_key(), kHandshakeAccettato, as_bytes(to_hex(digest))).hex());
}

// A session stored meanwhile may be replaced only when it is one we started with no answer.
std::expected<void, ClientError> refuse_answered_session(store::Store& store, const OpenRequest& request) {
  auto stored = read_session(store, request.sender, request.sender_device);
  if (!stored) return std::unexpected(std::move(stored).error());
  if (!*stored) return {};
  if (**stored && unanswered(***stored)) return {};
  return std::unexpected(ricezione::protocollo(PK::MessageTooOld));
}

// The new session as the delivery opens it.
struct Costruita {
  protocol::OneToOneSession fresh;
  // The delivery opened on `fresh`, as the processing would open it once `fresh` is stored.
  ConsegnaGiaAperta aperta;
  bool notice = false;
};

// The opening needs no store. Exactly what will be stored opens the delivery.
std::expected<Costruita, ClientError> prove_on(const protocol::OneToOneSession& built, const OpenRequest& request) {
  auto fresh = protocol::session_from_stored(protocol::session_to_stored(built));
  if (!fresh) return std::unexpected(client_error_from_protocol(fresh.error()));
  auto opened = ricezione::open_on_copy(*fresh, request.envelope);
  if (!opened) return std::unexpected(errore<Codice::handshake_non_confermato>());
  const bool notice = ricezione::is_non_si_apre(opened->aperta);
  return Costruita{std::move(*fresh), std::move(*opened), notice};
}

// Worked out before the opening's transaction, which then holds the store only for its reads
// and checks; the store is taken here only to read the prekeys. None on a failure, which the
// transaction meets again and tells, after the checks that come first.
std::optional<Costruita> built_outside_the_store(Engine& engine, const OpenRequest& request, const store::Identity& own) {
  auto secrets = [&] {
    auto store = engine.store.lock();
    return read_initial_prekeys(*store, *request.initial);
  }();
  if (!secrets) return std::nullopt;
  // The agreement needs no store either: it runs here, not under the store's mutex.
  auto built = respond_to_initial_message(*secrets, own.address, own, *request.initial);
  if (!built) return std::nullopt;
  auto made = prove_on(*built, request);
  if (!made) return std::nullopt;
  return std::move(*made);
}

struct Transazione {
  Engine& engine;
  const OpenRequest& request;
  const store::Identity& own;
  bool replaced;
  SessioneAccettata out{};
  // Built before the run from the same prekeys, or kept from a first run rolled back: the same
  // prekeys give the same session.
  std::optional<Costruita> costruita{};
  // The delivery's write, which uses the prekeys up and stores the adoption. The first run stores
  // no adoption, and gives back in its rollback any prekeys it used up. Only a stored session it
  // keeps is written there.
  bool delivery_write = false;
  bool prekeys_used = false;

  std::expected<void, ClientError> use_prekeys(store::Store& store) {
    if (auto used = use_initial_prekeys(store, *request.initial); !used) return used;
    prekeys_used = true;
    return {};
  }

  std::expected<const Costruita*, ClientError> build(store::Store& store) {
    const auto& initial = *request.initial;
    if (costruita) {
      if (!initial_prekeys_present(store, initial)) return std::unexpected(ricezione::protocollo(PK::PreKeyMismatch));
      if (delivery_write) {
        if (auto used = use_prekeys(store); !used) return std::unexpected(std::move(used).error());
      }
      return &*costruita;
    }
    // Within this transaction: the prekeys it uses up come back if it rolls back.
    auto built = accept_initial_message(store, own.address, own, initial);
    if (!built) return std::unexpected(std::move(built).error());
    prekeys_used = true;
    auto made = prove_on(*built, request);
    if (!made) return std::unexpected(std::move(made).error());
    costruita = std::move(*made);
    return &*costruita;
  }

  std::expected<void, ClientError> run(store::Store& store) {
    const auto& initial = *request.initial;
    const std::uint64_t now = engine.orologio->unix_ms();
    if (!replaced) {
      if (auto ok = refuse_answered_session(store, request); !ok) return ok;
    }
    const std::string marker = handshake_key(store, initial);
    if (replaced) {
      auto accepted = store::meta_get(store, marker);
      if (!accepted) return std::unexpected(client_error_from_store(accepted.error()));
      if (*accepted) {
        if (auto ok = refuse_answered_session(store, request); !ok) return ok;
      }
    }
    auto built = build(store);
    if (!built) return std::unexpected(std::move(built).error());
    const protocol::OneToOneSession& fresh = (*built)->fresh;
    const bool notice = (*built)->notice;

    if (replaced) {
      auto stored = read_session(store, request.sender, request.sender_device);
      if (!stored) return std::unexpected(std::move(stored).error());
      if (*stored) {
        if (!**stored) return std::unexpected((**stored).error());
        const auto& old = ***stored;
        const bool own_device = request.sender == own.address;
        const bool older = unanswered(old) && !notice && protocol::session_id_from_root(old) > protocol::session_id_from_root(fresh);
        ricezione::annota(esecuzione::Livello::Info, "due sessioni in mano: quale si tiene",
                          {{"tenuta", ricezione::hex_id(old)},
                           {"nuova", ricezione::hex_id(fresh)},
                           {"avviso", notice ? "1" : "0"},
                           {"dai_miei", own_device ? "1" : "0"},
                           {"senza_risposta", unanswered(old) ? "1" : "0"},
                           {"iniziale", old.iniziale ? "1" : "0"},
                           {"piu_vecchia", older ? "1" : "0"}});
        // Whoever the peer, the session with the greater id is the one both sides end on: the peer
        // adopts ours, and what it sealed on its own before that opens through the losing slot.
        if (keep_old_session(older, old, fresh)) {
          if (!prekeys_used) {
            if (auto used = use_prekeys(store); !used) return used;
          }
          protocol::OneToOneSession kept = old;
          kept.perdente = std::make_shared<const protocol::SessionSnapshot>(protocol::session_to_stored(fresh));
          kept.iniziale_mandato_ms = 0;
          auto written = ricezione::write_session(store, kept, request.sender_device, now, ChiaviKem::cambiate);
          if (!written) return written;
          if (auto ok = store::meta_put(store, marker, as_bytes("1")); !ok) {
            return std::unexpected(client_error_from_store(ok.error()));
          }
          out.old_session_kept = true;
          out.ends_of(kept);
          return {};
        }
        if (older && !own_device) return std::unexpected(errore<Codice::sessione_non_adottata>());
      }
    }
    return adopt(store, fresh, marker, now);
  }

  std::expected<void, ClientError> adopt(store::Store& store, const protocol::OneToOneSession& fresh,
                                         const std::string& marker, std::uint64_t now) {
    if (replaced) {
      auto still = read_session(store, request.sender, request.sender_device);
      if (!still) return std::unexpected(std::move(still).error());
      out.replaced = still->has_value();
    }
    out.ends_of(fresh);
    if (!delivery_write) return {};
    if (auto ok = store::meta_put(store, marker, as_bytes("1")); !ok) return std::unexpected(client_error_from_store(ok.error()));
    return ricezione::write_session(store, fresh, request.sender_device, now, ChiaviKem::cambiate);
  }
};

// Proves the delivery opens on the session built before it, or builds it here. Only a kept
// session commits here; an adopted one is written by the delivery's write alone.
std::expected<void, ClientError> open_in_transaction(Engine& engine, Transazione& t) {
  auto store = engine.store.lock();
  return ricezione::in_delivery_transaction(
      *store, [&](store::Store& s) { return t.run(s); }, [&](const auto&) { return t.out.old_session_kept; });
}

// Asked and checked beside the opening, which holds the delivery's strand; nothing is asked when
// the sender is one of our own devices.
boost::asio::awaitable<std::optional<std::expected<MittenteNuovo, ClientError>>> check_beside(
    Engine& engine, const OpenRequest& request, bool asked) {
  if (!asked) co_return std::nullopt;
  co_return co_await ask_and_check_new_sender(engine, request);
}

std::optional<protocol::Contact> contact_of_sender(Engine& engine, const protocol::IdentityAddress& sender) {
  auto store = engine.store.lock();
  auto contact = store::get_contact(*store, sender);
  if (!contact) return std::nullopt;
  return std::move(*contact);
}

// A known contact's new keys proven first, then the guards, then the opening.
boost::asio::awaitable<std::expected<void, ClientError>> guard_and_open(Engine& engine, const OpenRequest& request,
                                                                        GuardieDellApertura& guards, Transazione& t) {
  const auto& initial = *request.initial;
  if (auto contact = contact_of_sender(engine, request.sender); contact && !(contact->identity == initial.sender_identity)) {
    auto accepted = co_await check_identity_change(engine, *contact, initial.sender_identity, request.sender_device);
    if (!accepted) co_return std::unexpected(std::move(accepted).error());
  }
  guards.mark_envelope_in_progress(request.sender, request.sender_device);
  // Taken before the store mutex, which it may never be nested in: sends to the pair wait from
  // here until the delivery is written.
  guards.guard_session_replacement(request.sender, request.sender_device);
  t.costruita = built_outside_the_store(engine, request, t.own);
  co_return open_in_transaction(engine, t);
}

}  // namespace

GuardieDellApertura::~GuardieDellApertura() { release(); }

void GuardieDellApertura::mark_envelope_in_progress(const protocol::IdentityAddress& sender, const Uuid& device) {
  const std::string address = protocol::address_to_text(sender);
  {
    auto in_progress = engine_->chiavi.guardie().deliveries_in_progress.lock();
    ++(*in_progress)[{address, device}];
  }
  GuardiaDellaConsegna guard{address, device, to_hex(Uuid::random().bytes)};
  const std::string value = half_envelope_marker_text({engine_->orologio->unix_ms(), guard.token, address});
  bool written = false;
  {
    // Other processes read it at once and a killed process keeps it; only a power cut can lose
    // it, and that leaves no delivery half-way.
    auto store = engine_->store.lock();
    written = store::in_write_transaction_unsynced(*store, [&](store::Store& s) {
                return store::meta_put(s, delivery_marker_key(device), as_bytes(value));
              }).has_value();
  }
  if (!written) ricezione::annota(esecuzione::Livello::Avviso, "busta a meta' non segnata nel magazzino");
  consegna_ = std::move(guard);
}

void GuardieDellApertura::guard_session_replacement(const protocol::IdentityAddress& sender, const Uuid& device) {
  if (sessione_) release_session_guard(*engine_, *sessione_);
  engine_->chiavi.guardie().sessions_in_use.lock()->try_emplace({sender, device});
  sessione_ = GuardiaDellaSessione{sender, device};
}

void GuardieDellApertura::end_session_replacement() {
  if (sessione_) release_session_guard(*engine_, *std::exchange(sessione_, std::nullopt));
}

void GuardieDellApertura::drop_marker_in(store::Store& store) {
  if (consegna_) drop_delivery_marker(store, *consegna_);
}

void GuardieDellApertura::marker_gone_with_commit() {
  if (consegna_) consegna_->marker_dropped = true;
}

void GuardieDellApertura::release() {
  end_session_replacement();
  if (consegna_) clear_envelope_in_progress(*engine_, *std::exchange(consegna_, std::nullopt));
}

bool keep_old_session(bool unanswered_and_older, const protocol::OneToOneSession& stored,
                      const protocol::OneToOneSession& fresh) {
  return unanswered_and_older && stored.peer == fresh.peer &&
         stored.peer_identity == fresh.peer_identity && unanswered(stored) && stored.iniziale.has_value();
}

boost::asio::awaitable<std::expected<SessioneAccettata, ClientError>> accept_new_session(
    Engine& engine, const OpenRequest& request, const store::Identity& own, bool replaced, GuardieDellApertura& guards) {
  const auto& initial = *request.initial;
  if (!(initial.sender == request.sender)) {
    co_return std::unexpected(errore<Codice::elenco_dispositivi>(
        fmt::format("una consegna dice di venire da {} ma l'handshake e di {}", protocol::address_to_text(request.sender),
                    protocol::address_to_text(initial.sender))));
  }
  Transazione t{engine, request, own, replaced};
  // A new sender's account is asked about and checked from the start, while the delivery is
  // guarded and opened; the verdict counts only once it opened.
  const bool from_others = !(request.sender == own.address);
  auto [checked, done] = co_await esecuzione::both_sending_first(check_beside(engine, request, from_others),
                                                                 guard_and_open(engine, request, guards, t));
  if (!done) co_return std::unexpected(std::move(done).error());
  if (t.out.old_session_kept && request.sender == own.address) {
    // The kept session is stored and nothing of the pair is replaced: the nudge seals to that
    // very pair, and would wait on this guard for ever.
    guards.end_session_replacement();
    protocol::MessageBody nudge{protocol::MessageBody::Typing{false}};
    (void)co_await engine.own_devices->send_to_own_devices(engine, std::move(nudge), std::nullopt);
  }
  if (checked) {
    if (!*checked) co_return std::unexpected(refuse_new_sender(engine, request, std::move(*checked).error()));
    t.out.sender = std::move(**checked);
  }
  if (!t.out.old_session_kept) {
    // The session, the prekeys it used, the handshake's mark and the sender's contact commit with
    // the message or not at all: a crash before that commit leaves the prekeys for the delivery
    // the service hands again.
    t.out.store_with_delivery = [&engine, &request, &own, replaced, sender = t.out.sender,
                                 costruita = t.costruita](store::Store& s) -> std::expected<AdozioneScritta, ClientError> {
      Transazione again{engine, request, own, replaced, {}, costruita, true};
      if (auto ok = again.run(s); !ok) return std::unexpected(std::move(ok).error());
      if (sender) {
        if (auto ok = save_new_sender(s, *sender, engine.orologio->unix_ms()); !ok) return std::unexpected(std::move(ok).error());
      }
      AdozioneScritta out{again.out.replaced};
      // Only the session adopted is the one the delivery opened on; a stored one kept is not.
      if (!again.out.old_session_kept) out.aperta = std::move(again.costruita->aperta);
      return out;
    };
  } else if (t.out.sender) {
    auto store = engine.store.lock();
    if (auto ok = save_new_sender(*store, *t.out.sender, engine.orologio->unix_ms()); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }
  co_return t.out;
}

void announce_accepted_session(Engine& engine, const SessioneAccettata& accepted) {
  if (!accepted.sender) return;
  announce_new_sender(engine, *accepted.sender, [&accepted] {
    return protocol::group_by_five(
        protocol::safety_number(accepted.self_address, accepted.self_identity, accepted.peer, accepted.peer_identity));
  });
}

}  // namespace qv::client
