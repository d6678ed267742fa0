/*
 * Packs a group payload into a sealed envelope for one recipient and words the user-facing report
 * on members a delivery missed. Sealing serialises the content twice over: once with an empty
 * filler to learn its length, then again inside the sealing call with the filler in place. The
 * report takes its names from the texts in the counts and its totals from the counters, and adds
 * an explanation of the consequences for every kind except a plain message.
 */
#include "gruppi/buste.hpp"

#include <fmt/format.h>

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::client {

std::expected<protocol::SealedEnvelope, ClientError> seal_group_envelope(const GroupEnvelopeSender& sender,
                                                                         const protocol::IdentityPublic& recipient,
                                                                         std::string_view group_id,
                                                                         protocol::GroupMessageKind kind,
                                                                         ByteView payload) {
  // The filler starts empty so that the length measured next is that of the content alone; it has
  // to be filled in before sealing.
  protocol::Gruppo gruppo{std::string(group_id), kind, to_hex(payload), {}};
  protocol::SealedContent content{sender.address, sender.device, sender.identity, std::move(gruppo)};
  const std::size_t length = protocol::sealed_content_to_json(content).size();
  // The filler is made of '0' characters because each one stays a single byte inside a JSON
  // string, with no escaping, so the computed filler length is also the number of bytes added.
  std::get<protocol::Gruppo>(content.inner).riempimento =
      std::string(protocol::padding_filler_length(length, kGroupEnvelopeMinClass), '0');
  auto sealed = seal_sealed_content(content, recipient);
  if (!sealed) return std::unexpected(client_error_from_protocol(sealed.error()));
  return std::move(*sealed);
}

namespace {

std::string_view explanation(UndeliveredKind kind) {
  switch (kind) {
    case UndeliveredKind::MessaggioDiGruppo: return {};
    case UndeliveredKind::CambioDiEpoca:
      return "Chi non l'ha ricevuto è adesso a un'epoca diversa dalla nostra e non aprirà più niente di questo "
             "gruppo: un'epoca non si richiede e un commit perso non si riscarica, e da qui non c'è un gesto che lo "
             "rimetta dentro.";
    case UndeliveredKind::InvitoAlGruppo:
      return "Chi non l'ha ricevuto, per tutti gli altri è dentro — la sua foglia è nell'albero — ma non sa che "
             "questo gruppo esista, e non lo saprà mai. Invitarlo di nuovo non basta, perché è già una foglia: va "
             "tolto dal gruppo e invitato di nuovo.";
    case UndeliveredKind::RimozioneDalGruppo:
      return "Chi resta nel gruppo e non l'ha ricevuta è a un'epoca vecchia e non aprirà più niente di questo "
             "gruppo, e da qui non c'è un gesto che lo rimetta dentro; chi è stato rimosso e non l'ha ricevuta non "
             "lo saprà, e per lui il gruppo tacerà e basta.";
    case UndeliveredKind::UscitaDalGruppo:
      return "Per chi non l'ha ricevuta sei ancora nel gruppo, e la tua foglia resta nel suo albero.";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return {};
}

}  // namespace

std::optional<std::string> undelivered_report_text(UndeliveredKind kind, const DeliveryCounts& counts,
                                                   std::string_view what) {
  if (counts.texts.empty()) return std::nullopt;
  const std::size_t n = counts.texts.size();
  // Italian needs the singular for one: a single text gives "1 membro", three give "3 membri".
  const std::string_view noun = n == 1 ? "membro" : "membri";
  const std::string list = fmt::format("{}", fmt::join(counts.texts, "; "));
  if (kind == UndeliveredKind::MessaggioDiGruppo) {
    // "NESSUNO" is used only when nothing was sent or queued and something failed; a single queued
    // envelope is enough to fall through to the milder wording.
    if (counts.sent == 0 && counts.queued == 0 && counts.failed != 0) {
      return fmt::format("Non si è potuto consegnare {} a NESSUNO dei {} destinatari: {}", what, n, list);
    }
    return fmt::format("Non si è potuto consegnare {} a {} {}: {}", what, n, noun, list);
  }
  // The total adds up the counters while n counts the texts, so queued envelopes belong to the
  // total: 3 sent, 1 queued and 1 failed with one text reads "1 membro su 5".
  const std::size_t total = counts.sent + counts.queued + counts.failed;
  return fmt::format("Non si è potuto consegnare {} a {} {} su {}. {} {}", what, n, noun, total, explanation(kind),
                     list);
}

}  // namespace qv::client
