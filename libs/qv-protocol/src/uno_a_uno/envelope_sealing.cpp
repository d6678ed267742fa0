#include <atomic>
#include <functional>


#include "comune/side_thread.hpp"
#include "envelope_payload.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::protocol {

namespace {

// The body as the franking covers it, into `out`: its members and a fresh salt, in key order.
// False when a text of the body was not UTF-8 (the writer put U+FFFD in its place).
bool write_salted_body(SecretString& out, const MessageBody& body, std::string_view salt) {
  json::Writer w(json::Writer::Order::ByKey, std::move(out));
  w.begin_object();
  // The salt goes first: put in order, it moves past the short tag, and a long text after
  // them stays where it was written.
  w.key("sale_f");
  w.string(salt);
  write_message_body_members(w, body);
  w.end_object();
  const bool readable = !w.invalid_utf8_at();
  out = std::move(w).release();
  return readable;
}

// A seal's plaintext texts, in buffers each thread keeps from one seal to the next. Freed and
// drawn afresh, a long envelope's texts led the C library to hand their memory back to the
// system and fault it in again, page by page, at every seal: slower than the seal itself.
struct KeptTexts {
  SecretString body;
  SecretString padded;
};

KeptTexts& kept_texts() {
  thread_local KeptTexts kept;
  return kept;
}

// Lends a kept buffer to `user` and takes it back wiped. One that grew past this is let go.
class KeptText {
 public:
  static constexpr std::size_t kMaxKept = std::size_t{8} << 20;

  KeptText(SecretString& home, SecretString& user) : home_(home), user_(user) {
    user_ = std::move(home_);
    user_.clear();
  }
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;
  ~KeptText() {
    wipe();
    if (user_.capacity() <= kMaxKept) home_ = std::move(user_);
  }
  void wipe() noexcept {
    secure_wipe(user_.data(), user_.size());
    user_.clear();
  }

 private:
  SecretString& home_;
  SecretString& user_;
};

// Two threads serve the long bodies of every envelope, one hashing, one sharing the cipher,
// made with the first and never torn down: one made for each seal cost a tenth of the seal,
// and one left waiting costs nothing at exit. A child process has the threads' objects but
// not the threads: it works in line.
struct SideThreads {
  SideThread* hash = nullptr;
  SideThread* cipher = nullptr;
};

SideThreads envelope_side_threads() {
  const bool forked = SideThread::in_forked_child();
  static const SideThreads made{SideThread::make().release(), SideThread::make().release()};
  return forked ? SideThreads{} : made;
}

// A long body's ciphertext is made in this many pieces, shared out between two threads.
constexpr std::size_t kLongPieces = 8;

// Work handed to a side thread, done by the time the scope that handed it over is left by
// any path: the work refers to that scope's values.
class SideWork {
 public:
  SideWork(SideThread* side, std::function<void()> work) : side_(side) {
    if (side_) {
      side_->post(std::move(work));
    } else {
      work();
    }
  }
  SideWork(const SideWork&) = delete;
  SideWork& operator=(const SideWork&) = delete;
  ~SideWork() { wait(); }
  void wait() {
    if (side_) side_->wait();
    side_ = nullptr;
  }

 private:
  SideThread* side_;
};

// All but the body, which is written into the payload's own buffer.
EnvelopePayload payload_of(const OneToOneSession& s, std::string_view id, std::optional<std::string> fallback,
                           const std::optional<KtGossip>& gossip) {
  EnvelopePayload p;
  p.id = std::string(id);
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
  auto payload = payload_of(session, message_id, fallback_text_for_body(body), gossip);
  const KeptText body_buffer(kept_texts().body, payload.body);
  // The peer would read a body whose texts are not UTF-8 with U+FFFD in their place: not what
  // the user wrote, so it is refused.
  if (!write_salted_body(payload.body, body, to_hex(rng.array<16>()))) {
    return std::unexpected(ProtocolError::Kind::CorruptState);
  }
  const Key32 franking_nonce = rng.array<32>();
  Envelope e;
  // The franking covers the body alone: a long one is hashed beside the rest, which waits for
  // it only to authenticate the encrypted payload.
  const auto sides = payload.body.size() >= kSideThreadMin ? envelope_side_threads() : SideThreads{};
  SideWork franking(sides.hash, [&] {
    e.franking = make_franking(session.franking_key, franking_nonce, as_bytes(payload.body), sent_at_ms);
  });
  // Written once, after room for the padding's header and into the room for its zeros.
  SecretString padded;
  KeptText padded_buffer(kept_texts().padded, padded);
  padded.assign(kPaddingHeader, '\0');
  padded.reserve(padding_bucket(kPaddingHeader + payload.body.size() + 1024));
  json::Writer payload_text(json::Writer::Order::AsWritten, std::move(padded));
  json::Codec<EnvelopePayload>::write(payload_text, payload);
  padded = std::move(payload_text).release();
  QV_TRY_VOID(pad_in_place(padded));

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
  QV_TRY(auto sealing, ratchet_seal_begin(session.ratchet, padded.size(), sides.cipher ? kLongPieces : 1));
  {
    // The tag covers the franking, which comes last: the ciphertext is summed for it as it is
    // encrypted, piece by piece, each by whichever thread is free: the one beside may start
    // late or not at all.
    std::atomic<std::size_t> next_piece = 0;
    const auto seal_pieces = [&] {
      for (std::size_t piece; (piece = next_piece++) < sealing.pieces();) sealing.seal_piece(piece, as_bytes(padded));
    };
    SideWork beside(sides.cipher, seal_pieces);
    seal_pieces();
  }
  // Wiped while the franking may still be hashed, not after the tag.
  padded_buffer.wipe();
  franking.wait();
  e.payload = std::move(sealing).finish(session.ratchet, envelope_aad(e));
  return e;
}

}  // namespace qv::protocol
