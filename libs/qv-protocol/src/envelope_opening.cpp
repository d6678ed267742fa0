/*
 * Opens a one-to-one envelope in stages, and a failure at any stage ends it. The clear fields are
 * checked against each other and against the session before the ratchet is used; then the payload
 * is decrypted, unpadded and parsed, and its body is checked against the franking. Only then is it
 * decided whether the caller gets the message or a fallback text. read_payload feeds the members
 * to read_member, which refuses some malformed ones and drops others.
 */
#include <array>
#include <set>

#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/capabilities.hpp"
#include "qv/protocol/envelope_seal.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/padding.hpp"
#include "qv/protocol/records/sealed.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::protocol {

namespace {

using json::Value;

constexpr std::string_view kUnreadable = "[messaggio non interpretabile da questa versione]";
constexpr std::uint64_t kMaxTestaNumero = 63;

// The payload members in declaration order, which is also the order of its array form.
constexpr std::array<std::string_view, 13> kPayloadMembers = {
    "id",      "body",     "fallback",  "gossip",          "access_key",   "permesso",        "fase",
    "profilo", "vicinanza", "elenco_dei_miei", "testa_catena", "file_diretti", "passa_dal_server"};

// The body stays a JSON value until the franking is checked, since that check covers its
// serialised text; message.body is filled last.
struct Payload {
  OpenedMessage message;
  Value body;
  std::optional<std::string> fallback;
};

using Read = std::expected<void, ProtocolError>;
const auto unreadable = [] { return std::unexpected(ProtocolError(ProtocolError::Kind::InvalidUtf8)); };

std::optional<std::uint64_t> small_unsigned(const Value& v, std::uint64_t max) {
  const auto* n = v.get_if<std::uint64_t>();
  if (n == nullptr || *n > max) return std::nullopt;
  return *n;
}

template <class T>
std::optional<T> record_of(const Value& v) {
  auto read = json::from_value<T>(v, json::ValueForm::Parsed);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Members up to profilo refuse the whole payload when malformed; from vicinanza on, a bad value is
// dropped and the message still opens. Unknown names are ignored, so a newer sender can add
// members.
Read read_member(Payload& p, std::string_view name, const Value& v) {
  OpenedMessage& m = p.message;
  if (name == "id") {
    const auto* text = v.get_if<std::string>();
    if (text == nullptr) return unreadable();
    m.id = *text;
  } else if (name == "body") {
    p.body = v;
  } else if (name == "fallback") {
    if (v.is_null()) return {};
    const auto* text = v.get_if<std::string>();
    if (text == nullptr) return unreadable();
    p.fallback = *text;
  } else if (name == "gossip") {
    if (v.is_null()) return {};
    m.gossip = record_of<KtGossip>(v);
    if (!m.gossip) return unreadable();
  } else if (name == "access_key") {
    if (v.is_null()) return {};
    const auto* text = v.get_if<std::string>();
    if (text == nullptr) return unreadable();
    m.access_key = from_hex_fixed<32>(*text);
    if (!m.access_key) return unreadable();
  } else if (name == "permesso") {
    const auto* flag = v.get_if<bool>();
    if (flag == nullptr) return unreadable();
    m.permesso = *flag;
  } else if (name == "fase") {
    auto fase = small_unsigned(v, 255);
    if (!fase) return unreadable();
    m.fase = static_cast<std::uint8_t>(*fase);
  } else if (name == "profilo") {
    if (v.is_null()) return {};
    m.profilo = record_of<Profilo>(v);
    if (!m.profilo) return unreadable();
    // A name that cleaning rejects becomes absent, and the rest of the profile is kept.
    if (m.profilo->nome_mostrato) m.profilo->nome_mostrato = regole::clean_visible_text(*m.profilo->nome_mostrato);
  } else if (name == "vicinanza") {
    m.vicinanza = record_of<ChiaveDiVicinanza>(v);
  } else if (name == "elenco_dei_miei") {
    if (const auto* text = v.get_if<std::string>()) m.elenco_dei_miei = *text;
  } else if (name == "testa_catena") {
    auto testa = record_of<TestaNelMessaggio>(v);
    // A numero of 63 is kept; 64 is dropped without refusing the message.
    if (testa && testa->numero <= kMaxTestaNumero) m.testa_catena = *testa;
  } else if (name == "file_diretti") {
    m.file_diretti = static_cast<std::uint8_t>(small_unsigned(v, 255).value_or(0));
  } else if (name == "passa_dal_server") {
    m.passa_dal_server = record_of<PassaDalServer>(v);
  }
  return {};
}

std::expected<Payload, ProtocolError> read_payload(std::string_view text) {
  // The held form keeps repeated members, which the payload refuses.
  auto held = json::parse_value(text, json::ValueForm::Buffered);
  auto parsed = json::parse_value(text, json::ValueForm::Parsed);
  if (!held || !parsed) return unreadable();
  Payload p;
  bool has_body = false;
  if (const auto* members = held->get_if<Value::Object>()) {
    std::set<std::string_view> seen;
    for (const auto& member : *members) {
      if (!seen.insert(member.key).second) return unreadable();
    }
    // Both forms come from the same text, so the parsed one is an object here too, as std::get
    // needs.
    for (const auto& member : std::get<Value::Object>(parsed->data)) {
      has_body = has_body || member.key == "body";
      QV_TRY_VOID(read_member(p, member.key, member.value));
    }
  } else if (const auto* elements = parsed->get_if<Value::Array>()) {
    // The array form goes by position and may stop early, but has to reach body, the second
    // element. Three elements give id, body and fallback; fourteen are refused.
    if (elements->size() > kPayloadMembers.size()) return unreadable();
    for (std::size_t i = 0; i < elements->size(); ++i) {
      QV_TRY_VOID(read_member(p, kPayloadMembers[i], (*elements)[i]));
    }
    has_body = elements->size() >= 2;
  } else {
    return unreadable();
  }
  if (!has_body) return unreadable();
  return p;
}

// Indexes 19 and 22 lie below the unknown index but still lead to the fallback text when required.
bool renderable(std::uint64_t capability) {
  auto index = capability_index(capability);
  return index < kUnknownCapabilityIndex && index != 19 && index != 22;
}

}  // namespace

std::expected<OpenedEnvelope, ProtocolError> open_envelope(OneToOneSession& session, RandomSource& rng,
                                                           const Envelope& envelope, std::uint64_t ceiling) {
  if (envelope.version != 2) return std::unexpected(ProtocolError::unsupported_version(envelope.version));
  const auto& required = envelope.required_capability;
  // A required capability has to be nonzero and within the mask: with a mask of 0b0011, 0b0010
  // passes and 0b0100 is refused.
  if (required && (*required == 0 || (*required & ~envelope.capabilities) != 0)) {
    return std::unexpected(ProtocolError::inconsistent_envelope("required_capability non e nella maschera"));
  }
  bool archived = envelope.disclosure_class == DisclosureClass::Archived;
  // The two sides have to differ: an archived envelope needs recipients, and any other class has
  // to have none.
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
  // The session's ceiling refuses the envelope outright, unlike the caller's ceiling below, which
  // only leads to a fallback text.
  if ((envelope.capabilities & ~session.capability_ceiling) != 0) {
    return std::unexpected(
        ProtocolError::unsupported_policy("la busta userebbe capacita fuori dal tetto imposto dalla policy"));
  }

  // envelope_aad has to yield the same bytes here as it did at sealing, or decryption fails.
  QV_TRY(auto plaintext, ratchet_decrypt(session.ratchet, envelope.payload, envelope_aad(envelope), rng));
  // These are dropped once a decryption has succeeded, even if the content is refused afterwards.
  session.iniziale.reset();
  session.perdente.reset();

  QV_TRY(auto content, unpad_body(plaintext));
  QV_TRY(auto payload, read_payload(as_text(content)));
  // The body is serialised again from the parsed value. seal_envelope also franks the output of
  // json::to_json, so both sides have to keep producing the same text for the same value.
  if (!verify_franking(envelope.franking, session.franking_key, as_bytes(json::to_json(payload.body)))) {
    return std::unexpected(ProtocolError::Kind::FrankingMismatch);
  }
  if ((required && !renderable(*required)) || (envelope.capabilities & ~ceiling) != 0) {
    // The fallback from the encrypted payload comes first, then the envelope's own text, then the
    // fixed one. This is settled before the body is interpreted, so a kind of body this build
    // can't read doesn't fail here.
    std::string text = payload.fallback ? *payload.fallback
                                        : envelope.fallback_text ? *envelope.fallback_text : std::string(kUnreadable);
    // Zero can only mean that the caller's ceiling led here, since a required capability of zero
    // was refused above.
    return OpenedFallback{std::move(text), required.value_or(0)};
  }
  auto body = read_message_body_from_value(payload.body);
  if (!body) return std::unexpected(ProtocolError::Kind::InvalidUtf8);
  payload.message.body = std::move(*body);
  return std::move(payload.message);
}

}  // namespace qv::protocol
