/*
 * Turns a call signal from a one-to-one message into at most one event. receive_call_signal checks
 * the payload limits, then tries the signal against the group call this device entered, and treats
 * it as a one-to-one call only when that gives nothing. A one-to-one proposal must pass
 * may_call_me and is kept in the store until a refusal or a close with the same call id removes
 * it. Store failures come back as errors, so a caller can tell them from a dropped signal.
 */
#include "ricezione/chiamate.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

namespace {

using protocol::SegnaleChiamata;

bool passes_limits(const protocol::MessageBody::Chiamata& signal) {
  return protocol::check_call_signal(signal.passo, as_bytes(signal.dati));
}

}  // namespace

std::expected<bool, ClientError> may_call_me(store::Store& store, const protocol::IdentityAddress& caller) {
  auto contact = client_result(store::get_contact(store, caller));
  if (!contact) return std::unexpected(contact.error());
  // A pending request is refused before the contact's own call setting is read, so that setting
  // cannot let it through.
  if (*contact && (*contact)->richiesta) return false;
  if (*contact && (*contact)->chiamate) return *(*contact)->chiamate;
  auto setting = client_result(store::meta_get(store, kMetaChiPuoChiamarmi));
  if (!setting) return std::unexpected(setting.error());
  // An absent or empty setting counts as 1, and only the first byte is read. With no contact row
  // and no setting, the answer is therefore whatever has_written_to_peer says; 0 refuses, and 2 or
  // more lets the caller through.
  const std::uint8_t chi = *setting && !(*setting)->empty() ? (*setting)->front() : std::uint8_t{1};
  if (chi == 0) return false;
  if (chi == 1) return client_result(store::has_written_to_peer(store, caller));
  return true;
}

std::expected<std::optional<eventi::GroupCallSignal>, ClientError> group_call_for_signal(
    MembriDeiGruppi& groups, store::Store& store, const protocol::IdentityAddress& sender, const Uuid& sender_device,
    const protocol::IdentityAddress& own, const protocol::MessageBody::Chiamata& signal, std::uint64_t now_ms) {
  using Out = std::optional<eventi::GroupCallSignal>;
  if (sender == own) return Out{};
  auto entered = client_result(store::chiamata_di_gruppo_entrata_get(store));
  if (!entered) return std::unexpected(entered.error());
  if (!*entered || (*entered)->call_id != signal.call_id) return Out{};
  // A negative stored time becomes 0 before the cast; cast as it is, it would turn into a huge
  // unsigned value and the entry would never look expired.
  const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>((*entered)->at_ms, 0));
  // The first test keeps the subtraction from wrapping when the clock stands behind the entry
  // time. An age of exactly 86'400'000 ms still passes, one millisecond more does not.
  if (now_ms > at && now_ms - at > kChiamataDiGruppoValidaMs) return Out{};
  auto severed = client_result(store::is_reciso(store, sender));
  if (!severed) return std::unexpected(severed.error());
  if (*severed) return Out{};
  auto contact = client_result(store::get_contact(store, sender));
  if (!contact) return std::unexpected(contact.error());
  // Only an explicit false drops the signal here: an unset call setting passes, and the general
  // setting used by may_call_me is not consulted.
  if (*contact && ((*contact)->blocked || (*contact)->chiamate == false)) return Out{};
  auto member = groups.group_call_membership(store, (*entered)->group_id, sender, sender_device);
  if (!member) return std::unexpected(member.error());
  if (!*member) return Out{};
  return Out(eventi::GroupCallSignal{(*entered)->group_id, signal.call_id, protocol::address_to_text(sender),
                                     signal.passo, signal.dati, sender_device.text()});
}

std::expected<std::optional<ClientEvent>, ClientError> receive_call_signal(
    MembriDeiGruppi& groups, store::Store& store, const protocol::IdentityAddress& sender, const Uuid& sender_device,
    const protocol::IdentityAddress& own, const protocol::MessageBody::Chiamata& signal, std::uint64_t now_ms) {
  using Out = std::optional<ClientEvent>;
  const bool proposal = signal.passo == SegnaleChiamata::Proposta;
  // A proposal over the limits still gives an event, while any other step over them vanishes
  // silently.
  if (!passes_limits(signal)) return proposal ? Out(eventi::ChiamataScartata{}) : Out{};

  // The group is tried first, so its signals neither need may_call_me nor touch the kept proposal.
  auto group = group_call_for_signal(groups, store, sender, sender_device, own, signal, now_ms);
  if (!group) return std::unexpected(group.error());
  if (*group) return Out(std::move(**group));

  const std::string sender_text = protocol::address_to_text(sender);
  if (proposal) {
    auto allowed = may_call_me(store, sender);
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return Out(eventi::ChiamataScartata{});
    store::PropostaMessaDaParte kept{sender_text, signal.call_id, signal.dati, static_cast<std::int64_t>(now_ms)};
    // The proposal is stored before the event is returned: if the write fails, the caller gets the
    // error and no event.
    if (auto put = client_result(store::proposta_di_chiamata_put(store, kept)); !put) return std::unexpected(put.error());
  } else if (signal.passo == SegnaleChiamata::Rifiuto || signal.passo == SegnaleChiamata::Chiusura) {
    auto kept = client_result(store::proposta_di_chiamata_get(store));
    if (!kept) return std::unexpected(kept.error());
    // The ids must match, or a late close of an earlier call would delete the proposal of a newer
    // one.
    if (*kept && (*kept)->call_id == signal.call_id) {
      if (auto gone = client_result(store::proposta_di_chiamata_delete(store)); !gone) return std::unexpected(gone.error());
    }
  }
  return Out(eventi::CallSignal{sender_text, signal.call_id, signal.passo, signal.dati, sender_device.text()});
}

std::optional<eventi::ChiamataAltrove> call_answered_elsewhere(const protocol::IdentityAddress& to,
                                                               const protocol::MessageBody::Chiamata& signal,
                                                               const Uuid& sender_device, std::optional<bool> outgoing) {
  const bool answered = signal.passo == SegnaleChiamata::Rifiuto || signal.passo == SegnaleChiamata::Accettata;
  // An accepted or refused step counts as answered; a proposal or a close gives none.
  if (!outgoing.value_or(true) || !answered || !passes_limits(signal)) return std::nullopt;
  return eventi::ChiamataAltrove{protocol::address_to_text(to), signal.call_id, signal.passo, signal.dati,
                                 sender_device.text()};
}

}  // namespace qv::client
