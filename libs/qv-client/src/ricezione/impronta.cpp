#include "ricezione/impronta.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/base/versione.hpp"
#include "qv/store/messaggi/buste_viste.hpp"

namespace qv::client {

namespace {

constexpr std::string_view kEtichettaBustaVista = "morvane/busta-vista/v1";

}  // namespace

ImprontaDellaBusta envelope_digest(const protocol::RatchetMessage& message) {
  const Bytes header = protocol::encode_ratchet_header(message.header);
  ImprontaDellaBusta out;
  out.digest = crypto::sha256_of_parts({as_bytes(kEtichettaBustaVista), ByteView(header), ByteView(message.ciphertext)});
  out.text = to_hex(out.digest);
  return out;
}

std::expected<OpenedContent, ClientError> busta_vista_step(Engine& engine, store::Store& store,
                                                           DeliveryContext& context,
                                                           std::optional<SessioneViva>& viva) {
  auto versione = store::store_version(store);
  if (!versione) return std::unexpected(client_error_from_store(versione.error()));
  if (context.letta && !(context.letta->versione == *versione)) context.letta.reset();
  // The delivery before found no move under way, and nothing was written since.
  if (!context.letta || !context.letta->dalla_consegna_prima) {
    auto passaggio = store::stato_passaggio_get(store);
    if (!passaggio) return std::unexpected(client_error_from_store(passaggio.error()));
    if (passaggio->in_corso()) return std::unexpected(errore<Codice::passaggio_in_corso>());
  }
  if (!(context.non_vista_a == *versione)) {
    context.reciso.reset();
    auto seen = store::busta_vista_seen(store, context.impronta.text);
    if (!seen) return std::unexpected(client_error_from_store(seen.error()));
    if (*seen) {
      OpenedContent copia;
      copia.events.push_back(eventi::CopiaGiaArrivata{});
      return copia;
    }
  }

  SideOutputs side;
  auto outcome = stato_di(engine.ricezione).elaborazione->process_one_to_one(engine, store, context, side);
  if (!outcome) return std::unexpected(std::move(outcome).error());

  OpenedContent out;
  if (side.own_name_state == 2) out.events.push_back(eventi::MioNomeArrivato{});
  if (side.profile_updated) out.events.push_back(eventi::ProfiloAggiornato{protocol::address_to_text(context.sender)});
  if (side.own_photo_changed) out.events.push_back(eventi::MiaFotoCambiata{});
  for (auto& e : outcome->events) out.events.push_back(std::move(e));
  out.announce_own_name = side.own_name_state != 0;
  out.chain_head = side.chain_head;
  out.passa_dal_server_reply = side.passa_dal_server_reply;
  out.gossip = std::move(outcome->gossip);
  out.follow_up = std::move(outcome->follow_up);
  // A body that wrote a session or a contact after the processing saved and read them (a reset,
  // a profile) leaves something else than what the processing holds.
  if (side.scritta && side.scritta->scritture == store.session_and_contact_writes()) {
    // Nothing else writes before the commit, and no other connection commits while this
    // transaction holds the write lock: this is the version the commit leaves, read at the
    // transaction's start but for this connection's own changes.
    const store::VersioneDelMagazzino dopo{versione->altrui, store.connection().total_changes()};
    viva.emplace(context.sender, context.sender_device, dopo, std::move(*side.scritta), side.file_diretti_segnato);
  }
  return out;
}

}  // namespace qv::client
