/*
 * Seals a message body into an envelope for a one-to-one session, and merges a received profile
 * name into the local profile. The body is salted and serialised once, and that same text goes
 * both into the padded payload and into the franking. The clear fields are filled and checked
 * before the ratchet encrypts, since envelope_aad is computed from them.
 */
#include <algorithm>

#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/capabilities.hpp"
#include "qv/protocol/envelope_seal.hpp"
#include "qv/protocol/fallback.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/padding.hpp"
#include "qv/protocol/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::protocol {

namespace {

void write_profilo(json::Writer& w, const Profilo& p) {
  w.begin_object();
  w.key("versione");
  w.unsigned_int(p.versione);
  if (p.nome_mostrato) {
    w.key("nome_mostrato");
    w.string(*p.nome_mostrato);
  }
  if (p.foto) {
    w.key("foto");
    json::Codec<AttachmentRef>::write(w, *p.foto);
  }
  if (p.foto_versione != 0) {
    w.key("foto_versione");
    w.unsigned_int(p.foto_versione);
  }
  if (p.foto_visibile_a) {
    w.key("foto_visibile_a");
    w.string(*p.foto_visibile_a);
  }
  if (p.tipi_dispositivi) {
    w.key("tipi_dispositivi");
    w.begin_array();
    for (const auto& t : *p.tipi_dispositivi) {
      w.element();
      w.string(t);
    }
    w.end_array();
  }
  w.end_object();
}

// Optional members are left out when unset, zero or, for permesso, false; permesso is also written
// only beside an access key. The names have to match those read_member knows, because it ignores
// others.
std::string payload_text(const OneToOneSession& s, std::string_view id, const std::string& body_text,
                         const std::optional<std::string>& fallback, const std::optional<KtGossip>& gossip) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("body");
  // Inserted as ready-made JSON, so body_text has to be valid JSON on its own.
  w.raw(body_text);
  if (fallback) {
    w.key("fallback");
    w.string(*fallback);
  }
  if (gossip) {
    w.key("gossip");
    w.begin_object();
    w.key("size");
    w.unsigned_int(gossip->size);
    w.key("root");
    w.string(gossip->root);
    w.end_object();
  }
  if (s.access_key) {
    w.key("access_key");
    w.hex(*s.access_key);
    if (s.permesso) {
      w.key("permesso");
      w.boolean(true);
    }
  }
  if (s.fase != 0) {
    w.key("fase");
    w.unsigned_int(s.fase);
  }
  if (s.profilo) {
    w.key("profilo");
    write_profilo(w, *s.profilo);
  }
  if (s.vicinanza) {
    w.key("vicinanza");
    json::Codec<ChiaveDiVicinanza>::write(w, *s.vicinanza);
  }
  if (s.elenco_dei_miei) {
    w.key("elenco_dei_miei");
    w.string(*s.elenco_dei_miei);
  }
  if (s.testa_catena) {
    w.key("testa_catena");
    w.begin_object();
    w.key("numero");
    w.unsigned_int(s.testa_catena->numero);
    w.key("hash");
    w.hex(s.testa_catena->hash);
    w.end_object();
  }
  if (s.file_diretti != 0) {
    w.key("file_diretti");
    w.unsigned_int(s.file_diretti);
  }
  if (s.passa_dal_server) {
    w.key("passa_dal_server");
    w.begin_object();
    w.key("generazione");
    w.unsigned_int(s.passa_dal_server->generazione);
    w.key("accesa");
    w.boolean(s.passa_dal_server->accesa);
    w.end_object();
  }
  w.end_object();
  return w.take();
}

}  // namespace

std::expected<Envelope, ProtocolError> seal_envelope(OneToOneSession& session, const MessageBody& body,
                                                     std::string_view message_id, const std::optional<KtGossip>& gossip,
                                                     std::uint64_t sent_at_ms, RandomSource& rng) {
  auto tree = json::parse_value(message_body_to_json(body), json::ValueForm::Parsed);
  // The salt becomes a member of the body, so anything but an object is refused.
  if (!tree || !tree->get_if<json::Value::Object>()) return std::unexpected(ProtocolError::Kind::CorruptState);
  auto& members = std::get<json::Value::Object>(tree->data);
  // Sixteen random bytes give 32 hex digits, so two equal bodies get different franked texts.
  std::string salt = to_hex(rng.array<16>());
  // The binary search needs the members sorted by key, and inserting at its result keeps them so.
  auto at = std::ranges::lower_bound(members, std::string_view{"sale_f"}, {}, [](const json::Member& m) {
    return std::string_view{m.key};
  });
  // An existing value is overwritten so that the body holds the key once.
  if (at != members.end() && at->key == "sale_f") {
    at->value = json::Value{salt};
  } else {
    members.insert(at, json::Member{"sale_f", json::Value{salt}});
  }
  const std::string body_text = json::to_json(*tree);
  const std::string payload = payload_text(session, message_id, body_text, fallback_text_for_body(body), gossip);
  QV_TRY(auto padded, pad_to_bucket(as_bytes(payload)));

  Envelope e;
  e.version = 2;
  e.realm_id = session.realm;
  e.policy = session.policy;
  e.archive_recipients = session.archive_recipients;
  // Derived from the recipients, so the pair meets the archive check in open_envelope.
  e.disclosure_class = e.archive_recipients.empty() ? DisclosureClass::None : DisclosureClass::Archived;
  e.capabilities = body_capabilities(body);
  e.required_capability = required_capability_of(body);
  e.fallback_text = generic_fallback_text(body);
  e.franking = make_franking(session.franking_key, rng.array<32>(), as_bytes(body_text), sent_at_ms);

  // open_envelope applies the same three rules; a refusal here comes before the ratchet is used.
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
  // The clear fields have to be final by now: a later change to one that envelope_aad covers would
  // make the receiver's decryption fail.
  QV_TRY(e.payload, ratchet_encrypt(session.ratchet, padded, envelope_aad(e)));
  return e;
}

// Takes only the name from the received profile; the photo and its settings stay local. Returns
// nothing when the name is missing, rejected by cleaning, reserved, or doesn't win.
std::optional<Profilo> merge_profile_name(const Profilo& local, const Profilo& received) {
  if (!received.nome_mostrato) return std::nullopt;
  auto cleaned = regole::clean_visible_text(*received.nome_mostrato);
  if (!cleaned || is_reserved_username(*cleaned)) return std::nullopt;
  std::uint64_t versione = 0;
  if (received.versione > local.versione) {
    versione = received.versione;
  } else if (received.versione == local.versione && (!local.nome_mostrato || *cleaned > *local.nome_mostrato)) {
    // At equal versions the greater name in byte order wins and the version goes up by one. With
    // both at 4, local "Ana" and received "Bea" give "Bea" at 5, while received "Abe" gives
    // nothing. At the largest value the version stays put instead of wrapping to zero.
    versione = local.versione == UINT64_MAX ? UINT64_MAX : local.versione + 1;
  } else {
    return std::nullopt;
  }
  Profilo merged = local;
  merged.nome_mostrato = std::move(cleaned);
  merged.versione = versione;
  // The local device kinds aren't carried into the merged profile.
  merged.tipi_dispositivi.reset();
  return merged;
}

}  // namespace qv::protocol
