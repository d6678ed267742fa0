/*
 * Reports a contact to the service, alone or together with a block. Both paths first go through
 * report_accepted, which admits a single fixed reason and no messages. The reported address comes
 * from the local contact list, the report is signed with the own identity's key, and the caller
 * waits until the send has ended.
 */
#include "qv/client/facciata/segnalazioni.hpp"

#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/stato_conversazione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/messaggi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

// The count must be exactly 0: even the accepted reason is refused with a count of 1.
std::expected<void, ClientError> report_accepted(std::string_view motivo, std::uint64_t quanti_messaggi) {
  if (motivo != kMotivoSpam || quanti_messaggi != 0) return std::unexpected(errore<Codice::segnalazione_con_contenuti>());
  return {};
}

std::expected<void, ClientError> report_contact(Client& client, std::string_view peer_username, std::string_view motivo,
                                                std::uint64_t quanti_messaggi) {
  if (auto accettata = report_accepted(motivo, quanti_messaggi); !accettata) return accettata;
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  // The username must equal the stored one character for character, as it is not normalised here.
  // Someone absent from the contact list cannot be reported and gives contatto_sconosciuto.
  auto segnalato = store_entry(engine_of(client), [&](store::Store& s) -> std::expected<std::string, ClientError> {
    auto contacts = store::list_contacts(s);
    if (!contacts) return std::unexpected(client_error_from_store(contacts.error()));
    for (const auto& c : *contacts) {
      if (c.username == peer_username) return protocol::address_to_text(c.address);
    }
    return std::unexpected(errore<Codice::contatto_sconosciuto>(std::string(peer_username)));
  });
  if (!segnalato) return std::unexpected(segnalato.error());

  protocol::Segnalazione report{identity->address, std::move(*segnalato), std::string(kMotivoSpam), {},
                                engine_of(client).orologio->unix_ms(), {}};
  // Signed over the fields already placed in the report, so the address, reason and time sent are
  // the ones signed. Changing any of them after this point would invalidate the proof.
  report.proof = crypto::ed25519_sign(identity->keys.signing_seed,
                                      protocol::segnalazione_transcript(report.address, report.segnalato,
                                                                        report.motivo, {}, report.at_ms));
  auto sent = esecuzione::block_on(client.runtime(),
                                   trasporto::send_report(*engine_of(client).net, identity->address, std::move(report)));
  if (!sent) return std::unexpected(client_error_from_api(sent.error()));
  return {};
}

std::expected<void, ClientError> segnala_e_blocca(Client& client, std::string_view peer_username,
                                                  std::string_view motivo, std::uint64_t quanti_messaggi) {
  // Checked before the block, although report_contact checks again: a refused report must not
  // leave the conversation blocked.
  if (auto accettata = report_accepted(motivo, quanti_messaggi); !accettata) return accettata;
  auto elenco = conversations(client);
  if (!elenco) return std::unexpected(elenco.error());
  std::optional<std::string> bloccata;
  for (const auto& c : *elenco) {
    if (c.chiave_invio != peer_username) continue;
    ConversationStatePatch blocco;
    blocco.blocked = true;
    // The block comes before the report, and if it cannot be written nothing is sent. When no
    // conversation matches, the loop ends without a block and the report is still tried.
    if (auto scritto = set_conversation_state(client, c.peer, blocco); !scritto) return std::unexpected(scritto.error());
    bloccata = c.peer;
    break;
  }
  auto inviata = report_contact(client, peer_username, motivo, quanti_messaggi);
  // A failed report does not undo the block. The caller receives an error, so the event is what
  // tells listeners that the conversation changed all the same.
  if (!inviata && bloccata) {
    push_event(engine_of(client), eventi::ConversationStateChanged{std::move(*bloccata), {}, {}, {}, {}});
  }
  return inviata;
}

}  // namespace qv::client
