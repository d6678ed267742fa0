/*
 * Builds and checks signed requests to swap a group leaf for a new one, and makes the commit that
 * does the swap. A returning device signs with build_richiesta_rientro; validate_richiesta_rientro
 * checks the result and yields a package and a reduced request in the form replace_leaves takes.
 * Signing and checking share rientro_transcript, which holds the KeyPackage's reference in place
 * of the package, so one signature serves both forms. replace_leaves repeats the leaf comparison
 * on its own input, then merges and saves the group before it returns the commit and Welcome
 * bytes.
 */
#include "gruppi/mls/rientro.hpp"

#include <algorithm>
#include <limits>

#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls {
namespace {

// First field of the signed transcript, which ties the signature to this use. Changing it makes
// signatures already handed out fail.
constexpr std::string_view kRientroLabel = "morvane/rientro/v1";
constexpr std::uint8_t kVersion = 1;
// A request may be dated up to 600 seconds, ten minutes, ahead of the local clock.
constexpr std::uint64_t kFutureSlackMs = 600'000;
// Seven days: 7 * 86'400'000 ms. A request of exactly this age still passes, since the test is a
// strict comparison.
constexpr std::uint64_t kMaxAgeMs = 604'800'000;

using Unexpected = std::unexpected<std::string>;

std::string hex_lower(ByteView bytes) { return to_hex(bytes); }

}  // namespace

// The reference is written as a TLS vector before it becomes hex, so its length prefix is part of
// the text. Comparing the result with the hex of the bare reference would fail.
std::expected<std::string, GroupLayerError> key_package_ref_text(const qv::mls::KeyPackage& key_package,
                                                                 const Participant&) {
  auto encoded = qv::mls::tls::encode(key_package);
  if (!encoded) return std::unexpected(GroupLayerError::serializzazione(encoded.error().text()));
  auto reference = qv::mls::make_key_package_ref(*encoded);
  if (!reference) return std::unexpected(GroupLayerError::mls(reference.error()));
  qv::mls::tls::Writer w;
  w.vector(*reference);
  auto vector = w.finish();
  if (!vector) return std::unexpected(GroupLayerError::serializzazione(vector.error().text()));
  return to_hex(*vector);
}

// The order and framing of the fields are part of what is signed, so builder and verifier must
// both go through this function.
Bytes rientro_transcript(std::uint8_t v, std::string_view group_id, const protocol::IdentityAddress& address,
                         const Uuid& device, std::string_view chiave_vecchia, std::string_view kp_ref,
                         std::uint64_t creata_ms) {
  // Eight bytes, big-endian, so that the same time gives the same signed bytes on every platform.
  ByteWriter created;
  created.u64_be(creata_ms);
  const std::uint8_t version[] = {v};
  ByteWriter out;
  out.framed_text(kRientroLabel)
      .framed(version)
      .framed_text(group_id)
      .framed_text(protocol::address_to_text(address))
      .framed(device.bytes)
      .framed_text(chiave_vecchia)
      .framed_text(kp_ref)
      .framed(created.view());
  return out.finish();
}

// The placeholder is derived from the member's address. Callers pass the old leaf's label and the
// new member, so a placeholder may give way to a real name, but a real name may not fall back to a
// placeholder.
bool label_matches_or_placeholder(std::string_view label, const protocol::MemberRef& member) {
  return member.label == label || member.label == protocol::placeholder_username_for_address(member.address);
}

// Both identities must be present: two missing ones don't count as equal. The signature key isn't
// compared here; callers separately demand that it differ.
bool same_leaf(const protocol::MemberRef& old_member, const protocol::MemberRef& new_member) {
  return old_member.address == new_member.address && old_member.device == new_member.device && old_member.identity &&
         new_member.identity && *old_member.identity == *new_member.identity &&
         label_matches_or_placeholder(old_member.label, new_member) && old_member.role == new_member.role;
}

// Device and identity must both change, so this and same_leaf can't hold together. The same device
// with another identity, or another device with the same identity, satisfies neither.
bool new_device_same_person(const protocol::MemberRef& old_member, const protocol::MemberRef& new_member) {
  return old_member.address == new_member.address && old_member.device != new_member.device && old_member.identity &&
         new_member.identity && *old_member.identity != *new_member.identity &&
         label_matches_or_placeholder(old_member.label, new_member) && old_member.role == new_member.role;
}

std::expected<void, std::string> verify_richiesta_ridotta(const RichiestaRidotta& request, ByteView group_id,
                                                          const protocol::MemberRef& old_member, ByteView old_key,
                                                          const protocol::MemberRef& new_member) {
  if (request.v != kVersion) return Unexpected("versione della richiesta sconosciuta");
  // A request naming the old leaf's device must be signed by the old leaf's identity; for another
  // device it's the new leaf's identity. The names_the_leaf test below then ties that device to
  // the old leaf's person.
  const auto& signer = request.device == old_member.device ? old_member : new_member;
  if (!signer.identity) return Unexpected("la foglia da sostituire non porta un'identita");
  const auto signature = from_hex(request.firma);
  if (!signature) return Unexpected("firma non esadecimale");
  // The copy below goes into a fixed array: a longer input would overrun it and a shorter one
  // would leave zeros at its end.
  if (signature->size() != Sig64{}.size()) return Unexpected("firma malformata");
  Sig64 sig{};
  std::ranges::copy(*signature, sig.begin());
  // Built from the request's own fields, so the signature first shows that they are as signed;
  // only then are they compared with the group and the leaves.
  const auto transcript = rientro_transcript(kVersion, request.group_id, request.address, request.device,
                                             request.chiave_vecchia, request.kp_ref, request.creata_ms);
  if (!crypto::verify_signature(signer.identity->verifying, transcript, sig)) {
    return Unexpected("la firma non e dell'identita della foglia da sostituire");
  }
  if (request.group_id != hex_lower(group_id)) return Unexpected("la richiesta e per un altro gruppo");
  // With old device A and new device B, the request must name B and the two leaves must pass
  // new_device_same_person. If it names A, the new leaf must be on A too.
  const bool names_the_leaf = request.address == old_member.address && request.address == new_member.address &&
                              new_member.device == request.device &&
                              (request.device == old_member.device || new_device_same_person(old_member, new_member));
  if (!names_the_leaf) return Unexpected("la richiesta nomina un'altra foglia");
  // Once the old leaf is replaced by one with another key, the same request no longer fits the
  // leaf in the tree.
  if (request.chiave_vecchia != hex_lower(old_key)) return Unexpected("la foglia nominata non ha piu quella chiave");
  return {};
}

std::expected<ValidatedRejoin, std::string> validate_richiesta_rientro(const protocol::RichiestaRientro& request,
                                                                       ByteView group_id,
                                                                       const protocol::MemberRef& old_member,
                                                                       ByteView old_key, const Participant& participant,
                                                                       std::uint64_t now_ms) {
  if (request.v != kVersion) return Unexpected("versione della richiesta sconosciuta");
  auto key_package = from_hex(request.key_package);
  if (!key_package) return Unexpected("pacchetto non esadecimale");
  auto read = key_package_with_member(*key_package, participant);
  if (!read) return Unexpected(read.error().text());
  auto kp_ref = key_package_ref_text(read->key_package, participant);
  if (!kp_ref) return Unexpected(kp_ref.error().text());
  // The reference is computed from the package received, so a request whose package was swapped
  // after signing fails the signature check.
  RichiestaRidotta reduced{kVersion,          request.group_id,  request.address, request.device,
                           request.chiave_vecchia, std::move(*kp_ref), request.creata_ms, request.firma};
  if (auto verified = verify_richiesta_ridotta(reduced, group_id, old_member, old_key, read->member); !verified) {
    return std::unexpected(std::move(verified).error());
  }
  // For an unchanged device the check above compares only address and device, so identity, label
  // and role are settled here.
  if (!same_leaf(old_member, read->member) && !new_device_same_person(old_member, read->member)) {
    return Unexpected(
        "il pacchetto non e della stessa foglia, ne di un dispositivo nuovo della stessa persona: indirizzo, identita o "
        "etichetta diversi");
  }
  if (std::ranges::equal(read->signature_key, old_key)) {
    return Unexpected("il pacchetto ha la stessa chiave della foglia che sostituisce");
  }
  if (!verify_legame_foglia(read->member, read->signature_key)) {
    return Unexpected("il pacchetto non porta un legame che lo leghi al dispositivo");
  }
  // Saturates instead of wrapping when the clock is near the top of the range. With now_ms
  // 1'000'000 the limit is 1'600'000: a request dated 1'600'000 passes, 1'600'001 doesn't.
  const auto latest = now_ms > std::numeric_limits<std::uint64_t>::max() - kFutureSlackMs
                          ? std::numeric_limits<std::uint64_t>::max()
                          : now_ms + kFutureSlackMs;
  if (request.creata_ms > latest) return Unexpected("la richiesta viene dal futuro");
  // A request dated slightly ahead gets age 0; the plain unsigned subtraction would wrap to a huge
  // age and refuse it as expired.
  const auto age = now_ms > request.creata_ms ? now_ms - request.creata_ms : 0;
  if (age > kMaxAgeMs) return Unexpected("la richiesta e scaduta");
  return ValidatedRejoin{std::move(read->member), std::move(*key_package), std::move(read->signature_key),
                         std::move(reduced)};
}

std::expected<protocol::RichiestaRientro, GroupLayerError> build_richiesta_rientro(
    Participant& participant, std::string_view group_id, const protocol::IdentityAddress& address, const Uuid& device,
    ByteView chiave_vecchia, const crypto::SigningSeed& signing_seed, std::uint64_t now_ms) {
  QV_TRY(const auto key_package, new_key_package(participant));
  QV_TRY(const auto message, key_package_message(key_package));
  QV_TRY(const auto kp_ref, key_package_ref_text(key_package, participant));
  protocol::RichiestaRientro r{kVersion, std::string(group_id), address,  device, hex_lower(chiave_vecchia),
                               to_hex(message), now_ms,          {}};
  // The seed must belong to the identity verify_richiesta_ridotta picks for this device, or the
  // request will be refused.
  r.firma = to_hex(crypto::ed25519_sign(
      signing_seed, rientro_transcript(kVersion, r.group_id, r.address, r.device, r.chiave_vecchia, kp_ref, now_ms)));
  return r;
}

std::expected<std::string, GroupLayerError> richieste_ridotte_json(const std::vector<RichiestaRidotta>& requests) {
  protocol::json::Writer w(protocol::json::Writer::Order::ByKey);
  protocol::json::Codec<RichiesteRidotte>::write(w, RichiesteRidotte{requests});
  return w.take();
}

std::expected<AddCommit, GroupLayerError> replace_leaves(GroupHandle& group, Participant& participant,
                                                         const std::vector<LeafReplacement>& replacements,
                                                         const std::vector<RichiestaRidotta>& requests) {
  // Leftover proposals are dropped first, even when the call then fails, so that the commit
  // carries only those built here.
  group.group.clear_proposals();
  if (replacements.empty()) return std::unexpected(GroupLayerError::serializzazione("nessuna foglia da sostituire"));
  const auto members = group.group.members();
  const auto& own_label = participant.identity().label;
  bool all_own = true;
  // Starts false without requests, so an empty list never counts as proof.
  bool all_verified = !requests.empty();
  std::vector<qv::mls::Proposal> removals;
  std::vector<qv::mls::Proposal> additions;
  for (const auto& r : replacements) {
    // Looked up by signature key, so a replacement prepared for a leaf that has since changed its
    // key fails here.
    const auto found = std::ranges::find_if(members, [&](const auto& m) {
      return std::ranges::equal(m.leaf->signature_key, r.old_key);
    });
    if (found == members.end()) {
      return std::unexpected(
          GroupLayerError::serializzazione("la foglia da sostituire non e nell'albero con quella chiave"));
    }
    const auto old_member = member_of_leaf(*found->leaf);
    QV_TRY(auto added, key_package_with_member(r.key_package, participant));
    if (!same_leaf(old_member, added.member) && !new_device_same_person(old_member, added.member)) {
      return std::unexpected(GroupLayerError::serializzazione("il pacchetto non e della stessa foglia che sostituisce"));
    }
    if (std::ranges::equal(added.signature_key, r.old_key)) {
      return std::unexpected(
          GroupLayerError::serializzazione("il pacchetto ha la chiave della foglia che dovrebbe sostituire"));
    }
    const bool own = member_real_label(old_member) == own_label;
    // Every leaf needs a request matching both its package and its old leaf. Two leaves with a
    // request for only one leave this false, and the remaining leaves are then not tried.
    if (all_verified) {
      QV_TRY(const auto kp_ref, key_package_ref_text(added.key_package, participant));
      all_verified = std::ranges::any_of(requests, [&](const auto& q) {
        return q.kp_ref == kp_ref &&
               verify_richiesta_ridotta(q, group.group.group_id(), old_member, r.old_key, added.member).has_value();
      });
    }
    removals.push_back(qv::mls::Remove{found->leaf_index});
    additions.push_back(qv::mls::Add{std::move(added.key_package)});
    all_own = all_own && own;
  }
  // One's own leaf together with another person's is not all_own: without administrator rights,
  // both then need a verified request.
  if (!all_own && !all_verified && !is_group_admin(group, own_label)) {
    return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::SoloAmministratoriTolgono));
  }
  // Must precede the commit, which takes this data with it.
  if (!requests.empty()) {
    QV_TRY(const auto aad, richieste_ridotte_json(requests));
    group.group.set_next_authenticated_data(to_bytes(aad));
  }
  std::vector<qv::mls::Proposal> proposals = std::move(removals);
  std::ranges::move(additions, std::back_inserter(proposals));
  auto result = group.group.commit(std::move(proposals), std::nullopt);
  if (!result) {
    // Otherwise the next commit from this group would carry these requests.
    group.group.set_next_authenticated_data({});
    return std::unexpected(GroupLayerError::mls(result.error()));
  }
  // Checked before the merge, so the group stays at its old epoch; without a Welcome the added
  // leaves couldn't join.
  if (!result->welcome) return std::unexpected(GroupLayerError::mls("un commit senza Welcome"));
  if (auto merged = group.group.merge(std::move(result->staged)); !merged) {
    return std::unexpected(GroupLayerError::mls(merged.error()));
  }
  // Saved before the bytes are returned, so a restart after sending doesn't bring back the old
  // epoch.
  QV_TRY_VOID(save_group(participant, group));
  auto commit = qv::mls::tls::encode(result->commit);
  if (!commit) return std::unexpected(GroupLayerError::serializzazione(commit.error().text()));
  auto welcome = qv::mls::tls::encode(*result->welcome);
  if (!welcome) return std::unexpected(GroupLayerError::serializzazione(welcome.error().text()));
  return AddCommit{std::move(*commit), std::move(*welcome)};
}

}  // namespace qv::client::gruppi::mls
