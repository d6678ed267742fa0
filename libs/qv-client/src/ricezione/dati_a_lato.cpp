#include "ricezione/dati_a_lato.hpp"

#include <array>

#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/foto_contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

// The content-free body by which another of our devices asks whether it lags behind.
bool is_probe(const B& body) {
  const auto* typing = std::get_if<B::Typing>(&body.value);
  return typing && !typing->active;
}

// The stored key, else the one our own identity derives from its seed.
std::expected<Key32, ClientError> account_key(store::Store& store) {
  auto stored = store::chiave_account_get(store);
  if (!stored) return from_store(stored.error());
  if (*stored && crypto::verifying_key_from_bytes(**stored)) return **stored;
  auto own = store::identity_load(store);
  if (!own) return from_store(own.error());
  return own->keys.verifying;
}

std::expected<void, ClientError> reconcile_relay_setting(Engine& engine, store::Store& store,
                                                         const DeliveryContext& context,
                                                         const protocol::OpenedMessage& payload, bool probe,
                                                         std::uint64_t now_ms, SideOutputs& side) {
  const auto& setting = payload.passa_dal_server;
  auto merged = merge_passa_dal_server_from_sibling(engine.contatti, store, context.sender, context.own_address,
                                                    setting ? setting->generazione : 0,
                                                    setting ? std::optional<bool>(setting->accesa) : std::nullopt,
                                                    probe, now_ms);
  if (!merged) return std::unexpected(merged.error());
  if (*merged == EsitoDelFratello::FratelloIndietro) side.passa_dal_server_reply = context.sender_device;
  return {};
}

// The name, the device kinds and the photo that a contact announces.
std::expected<void, ClientError> take_peer_profile(store::Store& store, const DeliveryContext& context,
                                                   const protocol::Profilo& profilo, bool nome_tagliato, bool sibling,
                                                   SideOutputs& side) {
  const auto at = static_cast<std::int64_t>(context.corrected_at_ms);
  auto named = store::apply_peer_display_name(store, context.sender, profilo, nome_tagliato, at);
  if (!named) return from_store(named.error());
  if (named->kind != store::PeerNameOutcome::Kind::Unchanged) side.profile_updated = true;
  if (!sibling) {
    auto contact = store::get_contact(store, context.sender);
    if (!contact) return from_store(contact.error());
    if (*contact && profilo.tipi_dispositivi) {
      auto kinds = protocol::normalize_device_kinds(*profilo.tipi_dispositivi);
      if (auto put = store::tipi_dei_contatti_set(store, context.sender, kinds); !put) return from_store(put.error());
    }
    auto photo = store::contact_photo_update(store, context.sender, {profilo.foto, profilo.foto_versione}, at);
    if (!photo) return from_store(photo.error());
    if (photo->kind != store::EsitoFoto::Kind::Nothing && photo->kind != store::EsitoFoto::Kind::Unchanged) {
      side.profile_updated = true;
    }
  }
  if (named->kind == store::PeerNameOutcome::Kind::Changed) {
    const protocol::RigaDiSistema riga{protocol::RigaDiSistema::NomeCambiato{named->previous, named->name}};
    if (auto row = store::insert_system_row(store, context.sender, riga, at, std::nullopt); !row) {
      return from_store(row.error());
    }
  }
  return {};
}

// Our own profile as another of our devices carries it: its name and its photo.
std::expected<void, ClientError> take_sibling_profile(store::Store& store, const DeliveryContext& context,
                                                      const protocol::Profilo& profilo, SideOutputs& side) {
  auto state = apply_sibling_profile(store, profilo, context.sender_device);
  if (!state) return std::unexpected(state.error());
  side.own_name_state = *state;
  auto photo = store::profilo_update(store, profilo);
  if (!photo) return from_store(photo.error());
  if (*photo) side.own_photo_changed = true;
  return {};
}

// A sibling that asks without a profile as new as ours is told our name again.
std::expected<void, ClientError> answer_probe(store::Store& store, const DeliveryContext& context,
                                              const protocol::OpenedMessage& payload, SideOutputs& side) {
  auto ours = store::load_profilo(store);
  if (!ours) return from_store(ours.error());
  const std::uint64_t theirs = payload.profilo ? payload.profilo->versione : 0;
  if (theirs >= ours->versione) return {};
  if (auto forgot = store::forget_sibling_told_name(store, context.sender_device); !forgot) {
    return from_store(forgot.error());
  }
  side.own_name_state = 3;
  return {};
}

}  // namespace

std::expected<void, ClientError> take_payload_side_data(Engine& engine, store::Store& store,
                                                        const DeliveryContext& context,
                                                        const protocol::OpenedMessage& payload, SideOutputs& side) {
  const bool sibling = context.sender == context.own_address;
  const bool probe = is_probe(payload.body);
  const std::uint64_t now = engine.orologio->unix_ms();
  if (!sibling) {
    // The same device's delivery before left this recorded, and nothing was written since.
    const bool already = context.letta && context.letta->dalla_consegna_prima &&
                         context.letta->file_diretti_segnato == payload.file_diretti;
    if (already || record_direct_file_capability(store, context.sender, context.sender_device, payload.file_diretti)) {
      side.file_diretti_segnato = payload.file_diretti;
    }
    side.chain_head = payload.testa_catena;
  }
  if (sibling && payload.elenco_dei_miei) {
    auto adopted = adopt_sibling_device_list(store, context.own_address, *payload.elenco_dei_miei);
    if (!adopted) return std::unexpected(adopted.error());
  }
  if (auto done = reconcile_relay_setting(engine, store, context, payload, probe, now, side); !done) return done;
  if (payload.access_key && !primo_contatto_holds_access_key(store)) {
    auto put = store::peer_access_key_put(store, context.sender, *payload.access_key, static_cast<std::int64_t>(now),
                                          false, true);
    if (!put) return from_store(put.error());
  }
  if (payload.vicinanza) {
    if (auto kept = apply_proximity_key_view(store, context.sender, context.sender_device, *payload.vicinanza,
                                             context.own_address, now); !kept) {
      return std::unexpected(kept.error());
    }
  }
  if (payload.profilo) {
    auto taken = take_peer_profile(store, context, *payload.profilo, payload.nome_tagliato, sibling, side);
    if (!taken) return taken;
    if (sibling) {
      if (auto done = take_sibling_profile(store, context, *payload.profilo, side); !done) return done;
    }
  }
  if (sibling && probe && side.own_name_state == 0) return answer_probe(store, context, payload, side);
  return {};
}

std::optional<protocol::SignedDeviceList> parse_stored_device_list(ByteView bytes) {
  // Kept as it came, so read by the one reader of a served list.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto list = protocol::parse_signed_device_list(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::expected<bool, ClientError> adopt_sibling_device_list(store::Store& store, const protocol::IdentityAddress& own,
                                                           std::string_view text) {
  auto list = parse_stored_device_list(as_bytes(text));
  if (!list) return false;
  auto key = account_key(store);
  if (!key) return std::unexpected(key.error());
  if (list->address != own || !protocol::verify_device_list(*list, *key)) return false;
  auto stored = store::get_device_list(store, own);
  if (!stored) return from_store(stored.error());
  if (*stored) {
    auto previous = parse_stored_device_list(as_bytes(**stored));
    if (previous && list->epoch <= previous->epoch) return false;
  }
  const std::string adopted = protocol::json::to_json(*list);
  if (auto put = store::put_device_list(store, own, as_bytes(adopted)); !put) return from_store(put.error());
  return true;
}

std::expected<std::uint8_t, ClientError> apply_sibling_profile(store::Store& store, const protocol::Profilo& profilo,
                                                               const Uuid& sibling_device) {
  auto before = store::load_profilo(store);
  if (!before) return from_store(before.error());
  auto merged = store::merge_received_profile(store, profilo);
  if (!merged) return from_store(merged.error());
  const std::array<Uuid, 1> told{sibling_device};
  auto note_told = [&]() -> std::expected<void, ClientError> {
    if (auto noted = store::note_name_told_to_siblings(store, profilo.versione, told); !noted) {
      return from_store(noted.error());
    }
    return {};
  };
  if (!*merged) {
    const auto theirs = profilo.nome_mostrato ? regole::clean_visible_text(*profilo.nome_mostrato) : std::nullopt;
    if (before->versione == profilo.versione && theirs == before->nome_mostrato) {
      if (auto noted = note_told(); !noted) return std::unexpected(noted.error());
    }
    return std::uint8_t{0};
  }
  if ((*merged)->versione == profilo.versione) {
    if (auto noted = note_told(); !noted) return std::unexpected(noted.error());
  }
  return std::uint8_t((*merged)->nome_mostrato != before->nome_mostrato ? 2 : 1);
}

}  // namespace qv::client
