#include "qv/client/gruppi/contenuto_ricevuto.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/controlli.hpp"
#include "qv/client/gruppi/etichette.hpp"
#include "qv/client/gruppi/gestori.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/mls/ingresso.hpp"
#include "qv/client/gruppi/mls/membro.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/client/gruppi/scrittura.hpp"
#include "qv/client/gruppi/seguiti.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi {

namespace {

using TipoDelContenuto = EsitoDelContenuto::Tipo;
using Result = std::expected<EsitoDelContenuto, ClientError>;

void info(std::string message) {
  esecuzione::registra({esecuzione::Livello::Info, std::string(kArea), std::move(message), {}});
}

std::expected<void, ClientError> saved(store::Store& store, const protocol::GroupInfo& group, std::uint64_t now) {
  return save_group_info(store, group, now);
}

// This device left the tree: told once, by the first commit that did it.
std::expected<void, ClientError> note_eviction(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                               std::uint64_t now) {
  const auto remover = std::exchange(in.group.remover, std::nullopt);
  if (mls::tree_has_device(in.group.group, in.participant.participant().identity().device)) return {};
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  if (record->sfrattato) return {};
  record->sfrattato = true;
  if (auto ok = saved(store, *record, now); !ok) return ok;
  out.events.push_back(eventi::GroupSfrattato{in.group_id, remover.value_or(""), record->uscito_altrove});
  return {};
}

std::expected<void, ClientError> note_commit(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                             const protocol::GroupInfo& current, std::uint64_t now) {
  if (auto ok = note_eviction(store, in, out, now); !ok) return ok;
  for (auto& entry : std::exchange(in.group.additions, {})) {
    out.events.push_back(eventi::GroupIngresso{in.group_id, std::move(entry.by), std::move(entry.added)});
  }
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  auto gone = removed_members(in.members_before, in.participant.participant().identity().label, record->uscenti,
                              current.members);
  if (!gone.empty()) {
    if (auto ok = record_removed_members(store, in.group_id, gone, now); !ok) return ok;
  }
  // The leaves that failed their check stay unconfirmed until a later commit clears them.
  auto again = load_group_info(store, in.group_id, now);
  if (!again) return std::unexpected(again.error());
  for (const auto& text : in.leaf_checks.refusal_texts) out.events.push_back(eventi::KtFailure{text});
  std::vector<Uuid> still;
  for (const auto& device : again->non_confermate) {
    const bool present = std::ranges::any_of(current.members, [&](const auto& m) { return m.device == device; });
    const bool renewed = std::ranges::any_of(in.new_leaves, [&](const auto& m) { return m.device == device; });
    if (present && !renewed) still.push_back(device);
  }
  for (const auto& device : in.leaf_checks.excluded_devices) {
    if (!contains(still, device)) still.push_back(device);
  }
  again->non_confermate = std::move(still);
  return saved(store, *again, now);
}

// A leave announced by the member itself; the member with the smallest other label removes it.
std::expected<void, ClientError> note_leave(store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                                            const protocol::MemberRef& sender, const std::string& label,
                                            bool unconfirmed, std::uint64_t now) {
  const auto& me = in.participant.participant().identity();
  const auto members = mls::group_members(in.group);
  std::vector<protocol::MemberRef> leaver;
  const protocol::MemberRef* remover = nullptr;
  for (const auto& m : members) {
    const bool is_leaver = unconfirmed ? (m.device == sender.device && m.identity == sender.identity) : m.label == label;
    if (is_leaver) {
      leaver.push_back(m);
    } else if (!remover || m.label < remover->label) {
      remover = &m;
    }
  }
  const bool i_remove = remover && remover->label == me.label && !leaver.empty();
  if (unconfirmed) {
    if (i_remove) out.removal = std::move(leaver);
    return {};
  }
  const bool elsewhere = sender.address == me.address && sender.device != me.device;
  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  bool changed = false;
  if (std::ranges::find(record->uscenti, label) == record->uscenti.end()) {
    record->uscenti.push_back(label);
    changed = true;
  }
  if (elsewhere && !record->uscito_altrove) {
    record->uscito_altrove = true;
    changed = true;
  }
  if (changed) {
    if (auto ok = saved(store, *record, now); !ok) return ok;
  }
  if (auto ok = forget_removed_labels(store, in.group_id,
                                      {label, protocol::placeholder_username_for_address(sender.address)}, now);
      !ok) {
    return ok;
  }
  out.events.push_back(eventi::GroupLeft{in.group_id, label, elsewhere});
  if (i_remove) out.removal = std::move(leaver);
  return {};
}

std::expected<void, ClientError> store_message(Engine& engine, store::Store& store, ContenutoRicevuto& in,
                                               UsciteDelContenuto& out, const mls::GroupBody& body,
                                               const std::string& label, std::uint64_t now) {
  auto seen = client_result(store::group_incoming_uid_seen<CodiceDelMessaggioDiGruppo>(store, in.group_id, label, body.uid));
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    info("un messaggio di gruppo gia arrivato e arrivato di nuovo: non si scrive due volte");
    return {};
  }
  if (auto ended = typing_ended_by_message(engine, in.group_id, label)) out.events.push_back(std::move(*ended));
  store::NewGroupMessage message;
  message.group_id = in.group_id;
  message.sender = label;
  message.body = body.text;
  message.uid = body.uid;
  message.attachment = body.attachment;
  message.reply_to = body.reply_to;
  message.sondaggio = body.sondaggio;
  message.archive_recipients = body.archive_recipients;
  message.forwarded = body.forwarded;
  message.state = "ricevuto";
  message.at_ms = now;
  auto row = client_result(store::group_message_insert(store, message, std::nullopt, false, false, now));
  if (!row) return std::unexpected(row.error());
  out.events.push_back(eventi::GroupMessage{in.group_id, label, body.text});
  return {};
}

Result note_application(Engine& engine, store::Store& store, ContenutoRicevuto& in, UsciteDelContenuto& out,
                        const protocol::GroupInfo& current, std::uint64_t now) {
  const auto& sender = in.application->sender;
  const auto& body = in.application->body;
  const Result done = EsitoDelContenuto{TipoDelContenuto::Done, current.epoch, false};
  const Result stopped = EsitoDelContenuto{TipoDelContenuto::Done, current.epoch, true};

  auto record = load_group_info(store, in.group_id, now);
  if (!record) return std::unexpected(record.error());
  const bool unconfirmed = contains(record->non_confermate, sender.device);
  const std::string label = unconfirmed ? leaf_label(*record, sender) : mls::member_label_or_placeholder(sender);

  auto blocked = sender_blocked_or_severed(store, sender);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return stopped;
  if (in.sender_revoked) {
    info("messaggio di gruppo da un dispositivo revocato, non mostrato");
    return stopped;
  }
  if (in.own_device && is_populated(*record) && record->richiesta_da && !unconfirmed) {
    record->richiesta_da.reset();
    if (auto ok = saved(store, *record, now); !ok) return std::unexpected(ok.error());
    out.events.push_back(eventi::GroupChanged{in.group_id, current.members.size(), current.epoch});
  }

  if (!body.controllo) {
    if (group_body_has_content(body)) {
      if (auto ok = store_message(engine, store, in, out, body, label, now); !ok) return std::unexpected(ok.error());
    } else if (body.scrittura) {
      auto typing = typing_notice_received(engine, store, in.group_id, sender, label, body.scrittura->quando_ms,
                                           body.scrittura->attiva);
      if (!typing) return std::unexpected(typing.error());
      if (*typing) out.events.push_back(std::move(**typing));
    }
    return done;
  }
  using C = mls::ControlloGruppo;
  const auto& action = body.controllo->value;
  if (std::holds_alternative<C::Esco>(action)) {
    if (auto ok = note_leave(store, in, out, sender, label, unconfirmed, now); !ok) return std::unexpected(ok.error());
    return done;
  }
  if (unconfirmed && !std::holds_alternative<C::Rinomina>(action) && !std::holds_alternative<C::Immagine>(action) &&
      !std::holds_alternative<C::Ignoto>(action)) {
    info("gesto a nome di un altro da una foglia non confermata: ignorato");
    return done;
  }
  const ControlloApplicato at{in.group_id, in.group, in.participant, label, now};
  if (auto ok = apply_group_control(store, at, *body.controllo, out.events, out.replaced_image); !ok) {
    return std::unexpected(ok.error());
  }
  return done;
}

}  // namespace

bool group_body_has_content(const mls::GroupBody& body) {
  return store::body_has_content(body.text, body.attachment.has_value(), std::nullopt) || body.sondaggio.has_value();
}

std::vector<protocol::MemberRef> removed_members(const std::vector<protocol::MemberRef>& before,
                                                 std::string_view own_label, const std::vector<std::string>& uscenti,
                                                 const std::vector<protocol::MemberRef>& current) {
  auto same_leaf = [&](const protocol::MemberRef& m) {
    return std::ranges::any_of(current, [&](const auto& c) {
      return c.device == m.device && c.address == m.address && c.role == m.role;
    });
  };
  std::vector<protocol::MemberRef> out;
  for (const auto& m : before) {
    if (m.label == own_label) continue;
    if (std::ranges::find(uscenti, m.label) != uscenti.end()) continue;
    if (std::ranges::any_of(current, [&](const auto& c) { return c.label == m.label; })) continue;
    const bool relabelled = std::ranges::any_of(before, [&](const auto& b) { return b.label == m.label && same_leaf(b); });
    if (relabelled) continue;
    out.push_back(m);
  }
  return out;
}

std::expected<EsitoDelContenuto, ClientError> apply_group_content(Engine& engine, store::Store& store,
                                                                 ContenutoRicevuto& in, UsciteDelContenuto& out) {
  const auto now = engine.orologio->unix_ms();
  auto passaggio = client_result(store::stato_passaggio_get(store));
  if (!passaggio) return std::unexpected(passaggio.error());
  if (passaggio->in_corso()) {
    return std::unexpected(client_error_from_store(store::StoreError(store::StoreError::Kind::DeviceMoveInProgress)));
  }
  auto written = save_mls_state(store, in.participant, false);
  if (!written) return std::unexpected(written.error());
  if (!written->scritto()) return EsitoDelContenuto{TipoDelContenuto::Retry, 0, false};

  auto name = load_group_info_bare(store, in.group_id);
  if (!name) return std::unexpected(name.error());
  auto current = group_info_for_mls_group(store, in.participant, in.group, *name, now);
  if (!current) return std::unexpected(current.error());

  if (!in.application) {
    if (auto ok = note_commit(store, in, out, *current, now); !ok) return std::unexpected(ok.error());
    out.events.push_back(eventi::GroupChanged{in.group_id, current->members.size(), current->epoch});
    return EsitoDelContenuto{TipoDelContenuto::Done, current->epoch, false};
  }
  return note_application(engine, store, in, out, *current, now);
}

}  // namespace qv::client::gruppi
