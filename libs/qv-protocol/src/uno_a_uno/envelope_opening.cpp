#include <algorithm>
#include <string>
#include <vector>

#include "envelope_payload.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::protocol {

namespace {

constexpr std::string_view kUnreadable = "[messaggio non interpretabile da questa versione]";

// Whatever fails to read in an opened envelope, payload or body, reports the body as unreadable
// text, not as corrupt state: the peer sent it, nothing stored here is damaged.
const auto unreadable = [] { return std::unexpected(ProtocolError(ProtocolError::Kind::InvalidUtf8)); };

// The record reader passes over a member it does not know, however deep; the payload also
// refuses one given twice and nesting past the parser's limit anywhere. Walked, not held: a
// tree of the whole payload cost as much as reading it.
bool members_once_within_depth(std::string_view text) {
  using json::TextReader;
  const auto skip = [](TextReader& r) { return r.skip_within_depth(); };
  std::vector<std::string> keys;
  TextReader reader(text);
  auto walked = reader.read_struct(
      "payload",
      [&](TextReader::Seq& seq) -> json::Result<void> {
        for (;;) {
          auto more = seq.next(skip);
          if (!more) return std::unexpected(std::move(more).error());
          if (!*more) return {};
        }
      },
      [&](TextReader::Map& map) -> json::Result<void> {
        for (;;) {
          auto key = map.next_key();
          if (!key) return std::unexpected(std::move(key).error());
          if (!*key) return {};
          keys.emplace_back(**key);
          if (auto skipped = map.value(skip); !skipped) return skipped;
        }
      });
  if (!walked || !reader.end()) return false;
  std::ranges::sort(keys);
  return std::ranges::adjacent_find(keys) == keys.end();
}

std::expected<EnvelopePayload, ProtocolError> read_payload(std::string_view text) {
  if (!members_once_within_depth(text)) return unreadable();
  auto payload = json::from_json<EnvelopePayload>(text);
  if (!payload) return unreadable();
  return std::move(*payload);
}

OpenedMessage opened_of(EnvelopePayload payload, MessageBody body) {
  OpenedMessage m;
  m.body = std::move(body);
  m.id = std::move(payload.id);
  m.gossip = std::move(payload.gossip);
  m.access_key = payload.access_key;
  m.permesso = payload.permesso;
  m.fase = payload.fase;
  m.profilo = std::move(payload.profilo);
  if (m.profilo && m.profilo->nome_mostrato) {
    m.nome_tagliato = m.profilo->nome_tagliato || regole::display_form_cuts(*m.profilo->nome_mostrato);
    m.profilo->nome_mostrato = regole::clean_visible_text(*m.profilo->nome_mostrato);
  }
  m.vicinanza = std::move(payload.vicinanza);
  m.elenco_dei_miei = std::move(payload.elenco_dei_miei);
  m.testa_catena = payload.testa_catena;
  m.file_diretti = payload.file_diretti;
  m.passa_dal_server = payload.passa_dal_server;
  return m;
}

// Every single known bit can be shown but an access key and an agent's wrapper.
bool renderable(std::uint64_t capability) {
  return capability_index(capability) < kUnknownCapabilityIndex && capability != capability::kChiaveAccesso &&
         capability != capability::kDaUnAgente;
}

}  // namespace

std::expected<OpenedEnvelope, ProtocolError> open_envelope(OneToOneSession& session, RandomSource& rng,
                                                           const Envelope& envelope, std::uint64_t ceiling) {
  if (envelope.version != 2) return std::unexpected(ProtocolError::unsupported_version(envelope.version));
  const auto& required = envelope.required_capability;
  if (required && (*required == 0 || (*required & ~envelope.capabilities) != 0)) {
    return std::unexpected(ProtocolError::inconsistent_envelope("required_capability non e nella maschera"));
  }
  bool archived = envelope.disclosure_class == DisclosureClass::Archived;
  if (envelope.archive_recipients.empty() == archived) {
    return std::unexpected(ProtocolError::Kind::ArchiveDisclosureMismatch);
  }
  if (!envelope.archive_recipients.empty() && envelope.realm_id.is_public()) {
    return std::unexpected(ProtocolError::inconsistent_envelope("destinatario di archivio su realm pubblico"));
  }
  // The clear binding must be the session's own: a peer cannot widen what it may send.
  if (envelope.policy != session.policy || envelope.realm_id != session.realm) {
    return std::unexpected(ProtocolError::unsupported_policy("la busta e legata a un'altra policy"));
  }
  if ((envelope.capabilities & ~session.capability_ceiling) != 0) {
    return std::unexpected(
        ProtocolError::unsupported_policy("la busta userebbe capacita fuori dal tetto imposto dalla policy"));
  }

  QV_TRY(auto plaintext, ratchet_decrypt(session.ratchet, envelope.payload, envelope_aad(envelope), rng));
  session.iniziale.reset();
  session.perdente.reset();

  QV_TRY(auto content, unpad_body(plaintext));
  QV_TRY(auto payload, read_payload(as_text(content)));
  if (!verify_franking(envelope.franking, session.franking_key, as_bytes(payload.body))) {
    return std::unexpected(ProtocolError::Kind::FrankingMismatch);
  }
  if ((required && !renderable(*required)) || (envelope.capabilities & ~ceiling) != 0) {
    std::string text = payload.fallback ? *payload.fallback
                                        : envelope.fallback_text ? *envelope.fallback_text : std::string(kUnreadable);
    return OpenedFallback{std::move(text), required.value_or(0)};
  }
  auto tree = json::parse_value(payload.body, json::ValueForm::Parsed);
  if (!tree) return unreadable();
  auto body = read_message_body_from_value(*tree);
  if (!body) return unreadable();
  return opened_of(std::move(payload), std::move(*body));
}

}  // namespace qv::protocol
