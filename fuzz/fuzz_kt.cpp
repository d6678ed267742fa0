// The service's transparency replies and the proofs in them. Every reply that reads writes
// text that reads back the same, and its proofs and auditor heads are checked as the key
// directory checks them; the auditor's heads are signed again here over what was read, so
// that the size and root rules run behind the signature. The first byte chooses the reply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer_keys.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

// `kReplies` is the count and the modulus of the first byte, so a new reply goes before it. The
// seeds use the same values as their first byte.
enum Reply : std::uint8_t { kHistory, kTreeHeads, kKeyBundle, kConsistency, kReplies };

// Fixed, so the head in the seeds and the heads signed again in `check` verify under the same
// `auditor_key()`.
const SecretKey32 kAuditorSeed{std::array<std::uint8_t, 32>{0x0a}};

const Key32& auditor_key() {
  static const Key32 made = crypto::ed25519_public_from_seed(kAuditorSeed);
  return made;
}

// Text that is not 32 bytes of hex becomes the zero digest, so the proof check still runs, against
// a root of zeros.
Digest32 root_of(std::string_view text) { return from_hex_fixed<32>(text).value_or(Digest32{}); }

void check(const KtHistoryResponse& reply) {
  if (!reply.prove) return;
  // Both lists come from the input and may differ in length; the shorter one bounds the loop.
  for (std::size_t i = 0; i < reply.entries.size() && i < reply.prove->size(); ++i) {
    (void)verify_inclusion_proof((*reply.prove)[i], reply.entries[i].second, root_of(reply.root));
  }
}

// Taken by value because the heads are signed again in place. Heads under other keys keep the
// signature they came with.
void check(SthResponse reply) {
  for (auto& [key, head] : reply.heads) {
    if (key == auditor_key()) {
      head.signature = crypto::ed25519_sign(kAuditorSeed, sth_transcript(head.size, head.root, head.observed_at_ms));
    }
    (void)verify_auditor_sth(head, key, reply.size, head.root);
  }
}

void check(const KeyBundleResponse& reply) {
  (void)verify_inclusion_proof(reply.kt_proof, reply.kt_entry, root_of(reply.kt_root));
}

template <class Reply>
void read_and_check(std::string_view text) {
  // The type of the reply picks the `check` overload. Overloads must be declared above this
  // template, since the reply types live in another namespace and would not bring a later one in.
  if (auto reply = fuzz::check_round_trip<Reply>(text)) check(*reply);
}

// A log of five entries, hashed as the log hashes it, with the proofs for its first three.
struct SampleLog {
  std::vector<LogEntry> entries;
  std::vector<Digest32> leaves;

  // Entry i and leaf i are added together and keep the same index: names "a" to "e", times 1000 to
  // 1004.
  SampleLog() {
    for (std::uint8_t i = 0; i < 5; ++i) {
      entries.push_back({fuzz::identity_of(std::string(1, static_cast<char>('a' + i))).verifying,
                         KtLabel{KtLabel::Aci{fuzz::uuid_of(i)}}, 1000u + i});
      leaves.push_back(kt_leaf_hash(entries.back()));
    }
  }

  // The 0x01 in front marks an inner node, as in RFC 6962, and the order of left and right changes
  // the hash.
  static Digest32 node(const Digest32& left, const Digest32& right) {
    Bytes input{0x01};
    input.insert(input.end(), left.begin(), left.end());
    input.insert(input.end(), right.begin(), right.end());
    return crypto::sha256(input);
  }
  // The largest power of two below n: 5 gives 4, 4 gives 2. Needs n of at least 2; callers handle
  // a single leaf first.
  static std::size_t split(std::size_t n) {
    std::size_t k = 1;
    while (k * 2 < n) k *= 2;
    return k;
  }
  // The range must not be empty. For [0, 5) the left side is [0, 4) and the right side is leaf 4
  // alone.
  Digest32 root(std::size_t begin, std::size_t end) const {
    if (end - begin == 1) return leaves[begin];
    const auto k = split(end - begin);
    return node(root(begin, begin + k), root(begin + k, end));
  }
  // The audit path of leaf m among [begin, end), deepest sibling first.
  std::vector<Digest32> path(std::size_t m, std::size_t begin, std::size_t end) const {
    // m counts from `begin`, hence m - k on the right side. For leaf 1 of five the path is leaf 0,
    // root of [2, 4), leaf 4; for leaf 4 it is just the root of [0, 4).
    if (end - begin == 1) return {};
    const auto k = split(end - begin);
    std::vector<Digest32> out;
    if (m < k) {
      out = path(m, begin, begin + k);
      out.push_back(root(begin + k, end));
    } else {
      out = path(m - k, begin + k, end);
      out.push_back(root(begin, begin + k));
    }
    return out;
  }
  // The consistency proof from the first m leaves to [begin, end).
  std::vector<Digest32> consistency(std::size_t m, std::size_t begin, std::size_t end, bool whole) const {
    const auto n = end - begin;
    if (m == n) return whole ? std::vector<Digest32>{} : std::vector<Digest32>{root(begin, end)};
    const auto k = split(n);
    std::vector<Digest32> out;
    if (m <= k) {
      out = consistency(m, begin, begin + k, whole);
      out.push_back(root(begin + k, end));
    } else {
      out = consistency(m - k, begin + k, end, false);
      out.push_back(root(begin, begin + k));
    }
    return out;
  }
  InclusionProof proof(std::size_t m) const { return {m, leaves.size(), path(m, 0, leaves.size())}; }
};

const SampleLog& sample_log() {
  static const SampleLog made;
  return made;
}

// The consistency proofs are checked against the sample log's roots at their sizes.
void check_consistency(std::string_view text) {
  auto proof = fuzz::check_round_trip<ConsistencyProof>(text);
  if (!proof) return;
  const auto& log = sample_log();
  // Sizes outside 1 to 5 come from the input and have no root in this log; they get the zero
  // digest instead of a range `root` cannot walk.
  const auto size_root = [&](std::uint64_t size) {
    return size >= 1 && size <= log.leaves.size() ? log.root(0, size) : Digest32{};
  };
  auto checked = verify_consistency_proof(*proof, proof->old_size, size_root(proof->old_size), size_root(proof->new_size));
  // The size tests come first and short-circuit, so `consistency` is only called within its range.
  // The demand runs one way: a proof equal to the log's own must pass.
  const bool genuine = proof->old_size >= 1 && proof->old_size <= proof->new_size && proof->new_size <= log.leaves.size() &&
                       proof->path == log.consistency(proof->old_size, 0, proof->new_size, true);
  if (genuine && !checked) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& log = sample_log();
  const auto root = to_hex(log.root(0, log.leaves.size()));
  // `prove` starts as an empty list, not as an unset optional, so that the loop below can append
  // through it.
  KtHistoryResponse history{log.entries[1].label, {}, root, log.leaves.size(), std::vector<InclusionProof>{}, std::nullopt};
  for (std::size_t i = 0; i < 3; ++i) {
    history.entries.emplace_back(i, log.entries[i]);
    history.prove->push_back(log.proof(i));
  }
  // The signature covers the same size, root and time as the fields beside it; change them
  // together.
  const SignedTreeHead head{log.leaves.size(), root, 2000,
                            crypto::ed25519_sign(kAuditorSeed, sth_transcript(log.leaves.size(), root, 2000))};
  const SthResponse heads{log.leaves.size(), {{auditor_key(), head}}};
  const auto& peer = peer_keys();
  // Entry 4 goes with `proof(4)`, the lone right leaf with the shortest path.
  const KeyBundleResponse bundle{{peer.bundle}, log.entries[4], log.proof(4), root, peer.device_list, "ab"};
  const ConsistencyProof consistency{3, 5, log.consistency(3, 0, 5, true)};
  // An old size of 2 is a whole left subtree, so the proof does not begin with that subtree's
  // hash, unlike the one from 3.
  const ConsistencyProof power_of_two{2, 5, log.consistency(2, 0, 5, true)};
  return {
      seed_with(kHistory, as_bytes(json::to_json(history))),
      seed_with(kTreeHeads, as_bytes(json::to_json(heads))),
      seed_with(kKeyBundle, as_bytes(json::to_json(bundle))),
      seed_with(kConsistency, as_bytes(json::to_json(consistency))),
      seed_with(kConsistency, as_bytes(json::to_json(power_of_two))),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Any first byte maps to a reply: 4 wraps to the history, 7 to the consistency proof, which
  // `default` takes.
  switch (data[0] % kReplies) {
    case kHistory: read_and_check<KtHistoryResponse>(text); break;
    case kTreeHeads: read_and_check<SthResponse>(text); break;
    case kKeyBundle: read_and_check<KeyBundleResponse>(text); break;
    default: check_consistency(text); break;
  }
  return 0;
}
