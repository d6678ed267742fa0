#include "envelope_payload.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::protocol {

namespace {

// The body as the franking covers it: its members and a fresh salt, in key order.
std::expected<std::string, ProtocolError> salted_body_text(const MessageBody& body, std::string_view salt) {
  json::Writer w(json::Writer::Order::ByKey);
  w.begin_object();
  // The salt goes first: put in order, it moves past the short tag, and a long text after
  // them stays where it was written.
  w.key("sale_f");
  w.string(salt);
  write_message_body_members(w, body);
  w.end_object();
  // The peer parses the text: a member that is not UTF-8 would leave the message unreadable there.
  if (!is_utf8(w.text())) return std::unexpected(ProtocolError::Kind::CorruptState);
  return w.take();
}

EnvelopePayload payload_of(const OneToOneSession& s, std::string_view id, std::string body_text,
                           std::optional<std::string> fallback, const std::optional<KtGossip>& gossip) {
  EnvelopePayload p;
  p.id = std::string(id);
  p.body = std::move(body_text);
  p.fallback = std::move(fallback);
  p.gossip = gossip;
  p.access_key = s.access_key;
  p.permesso = s.access_key && s.permesso;
  p.fase = s.fase;
  p.profilo = s.profilo;
  p.vicinanza = s.vicinanza;
  p.elenco_dei_miei = s.elenco_dei_miei;
  p.testa_catena = s.testa_catena;
  p.file_diretti = s.file_diretti;
  p.passa_dal_server = s.passa_dal_server;
  return p;
}

}  // namespace

std::expected<Envelope, ProtocolError> seal_envelope(OneToOneSession& session, const MessageBody& body,
                                                     std::string_view message_id, const std::optional<KtGossip>& gossip,
                                                     std::uint64_t sent_at_ms, RandomSource& rng) {
  QV_TRY(auto body_text, salted_body_text(body, to_hex(rng.array<16>())));
  Envelope e;
  Bytes padded;
  {
    // The copies of a long body are let go before the sealing allocates its own: with less
    // held at once, a run of large messages keeps reusing the same memory instead of
    // faulting in fresh pages for each one.
    const auto payload = payload_of(session, message_id, std::move(body_text), fallback_text_for_body(body), gossip);
    json::Writer payload_text;
    payload_text.reserve(payload.body.size() + 1024);
    json::Codec<EnvelopePayload>::write(payload_text, payload);
    QV_TRY(padded, pad_to_bucket(as_bytes(payload_text.text())));
    e.franking = make_franking(session.franking_key, rng.array<32>(), as_bytes(payload.body), sent_at_ms);
  }
  e.version = 2;
  e.realm_id = session.realm;
  e.policy = session.policy;
  e.archive_recipients = session.archive_recipients;
  e.disclosure_class = e.archive_recipients.empty() ? DisclosureClass::None : DisclosureClass::Archived;
  e.capabilities = body_capabilities(body);
  e.required_capability = required_capability_of(body);
  e.fallback_text = generic_fallback_text(body);

  if ((e.capabilities & ~session.capability_ceiling) != 0) {
    return std::unexpected(
        ProtocolError::unsupported_policy("la busta userebbe capacita fuori dal tetto imposto dalla policy"));
  }
  if (e.required_capability && (*e.required_capability & ~e.capabilities) != 0) {
    return std::unexpected(ProtocolError::inconsistent_envelope("required_capability non e nella maschera"));
  }
  if (!e.archive_recipients.empty() && e.realm_id.is_public()) {
    return std::unexpected(ProtocolError::inconsistent_envelope("destinatario di archivio su realm pubblico"));
  }
  QV_TRY(e.payload, ratchet_encrypt(session.ratchet, padded, envelope_aad(e)));
  return e;
}

}  // namespace qv::protocol
