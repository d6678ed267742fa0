/*
 * Writes a group's state and its ratchet tree as two separate byte strings and rebuilds the state
 * from both. The bytes name no fields, so encoder and decoder must go through the same ones in the
 * same order; each_secret fixes that order for the epoch secrets. Lists are nested vectors whose
 * length tells the reader where to stop. The tree is decoded first because the proposals, the own
 * leaf and the private keys are checked against it.
 */
#include "qv/mls/group_codec.hpp"

#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, MlsError> read_array(tls::Reader& r) {
  QV_TRY(const auto bytes, r.take(N));
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Every epoch secret, in the order of EpochSecrets.
template <typename Secrets, typename F>
void each_secret(Secrets& s, F&& f) {
  // Secrets deduces to a const or a mutable type, so encoding and decoding share this list. The
  // entries are all of one size: a reordering would still decode old bytes, but into the wrong
  // secrets.
  for (auto* secret : {&s.joiner_secret, &s.welcome_secret, &s.sender_data_secret, &s.encryption_secret,
                       &s.exporter_secret, &s.epoch_authenticator, &s.external_secret, &s.confirmation_key,
                       &s.membership_key, &s.resumption_psk, &s.init_secret}) {
    f(*secret);
  }
}

}  // namespace

// The result holds private keys, the signature key and the epoch secrets, hence the secret buffer;
// the tree has only public data and goes out as plain Bytes.
std::expected<SecretBytes, MlsError> encode_group_state(const GroupState& state) {
  tls::Writer w;
  tls::write(w, state.context);
  w.u32(state.keys.own_leaf);
  w.nested([&](tls::Writer& keys) {
    for (const auto& [x, key] : state.keys.keys) {
      keys.u32(x);
      keys.vector(key);
    }
  });
  // Fixed-size values are written raw, without a length, so the decoder must ask for exactly the
  // same size.
  w.raw(state.signature_key.view());
  each_secret(state.secrets, [&](const HashSecret& s) { w.raw(s.view()); });
  state.secret_tree.tls_write(w);
  w.raw(state.interim_transcript_hash);
  w.nested([&](tls::Writer& proposals) {
    for (const auto& p : state.proposals) {
      proposals.raw(p.reference);
      tls::write(proposals, p.proposal);
      proposals.u32(p.sender);
    }
  });
  w.nested([&](tls::Writer& psks) {
    for (const auto& [epoch, secret] : state.resumption_psks) {
      psks.u64(epoch);
      psks.raw(secret.view());
    }
  });
  tls::write(w, state.config.handshake);
  w.u8(state.config.private_only ? 1 : 0);
  w.u64(state.config.padding_size);
  w.u32(state.config.limits.out_of_order_tolerance);
  w.u32(state.config.limits.maximum_forward_distance);
  w.u32(state.config.resumption_psks_kept);
  return w.finish_secret();
}

std::expected<Bytes, MlsError> encode_group_tree(const GroupState& state) { return tls::encode(state.tree.to_wire()); }

std::expected<GroupState, MlsError> decode_group_state(ByteView state_bytes, ByteView tree_bytes) {
  GroupState out;
  QV_TRY(auto nodes, tls::decode<RatchetTree>(tree_bytes));
  QV_TRY(out.tree, PublicTree::from_wire(std::move(nodes)));
  tls::Reader r(state_bytes);
  QV_TRY_VOID(tls::read(r, out.context));
  QV_TRY(out.keys.own_leaf, r.u32());
  QV_TRY(const auto keys_body, r.vector());
  tls::Reader keys(keys_body);
  while (!keys.at_end()) {
    QV_TRY(const auto x, keys.u32());
    QV_TRY(const auto key, keys.vector());
    // A node index that occurs twice keeps the later key.
    out.keys.keys[x] = SecretBytes(key.begin(), key.end());
  }
  QV_TRY(out.signature_key, r.secret<32>());
  std::expected<void, MlsError> secrets_read;
  each_secret(out.secrets, [&](HashSecret& s) {
    // each_secret can't be stopped midway, so after a failure the remaining calls do nothing and
    // the first error is the one reported.
    if (!secrets_read) return;
    auto secret = r.secret<kHashSize>();
    if (!secret) secrets_read = std::unexpected(secret.error());
    else s = std::move(*secret);
  });
  QV_TRY_VOID(secrets_read);
  QV_TRY(out.secret_tree, SecretTree::tls_read(r));
  QV_TRY(out.interim_transcript_hash, read_array<kHashSize>(r));
  QV_TRY(const auto proposals_body, r.vector());
  tls::Reader proposals(proposals_body);
  while (!proposals.at_end()) {
    CachedProposal p;
    QV_TRY(p.reference, read_array<kHashSize>(proposals));
    QV_TRY_VOID(tls::read(proposals, p.proposal));
    QV_TRY(p.sender, proposals.u32());
    // Cached proposals carry leaf indexes, which are checked against the decoded tree before the
    // proposal enters the state.
    if (!check_leaf_indexes(p.proposal, p.sender, out.tree)) return std::unexpected(MlsError::decode("proposta fuori dall'albero"));
    out.proposals.push_back(std::move(p));
  }
  QV_TRY(const auto psks_body, r.vector());
  tls::Reader psks(psks_body);
  while (!psks.at_end()) {
    QV_TRY(const auto epoch, psks.u64());
    QV_TRY(out.resumption_psks[epoch], psks.secret<kHashSize>());
  }
  QV_TRY_VOID(tls::read(r, out.config.handshake));
  QV_TRY(const auto private_only, r.u8());
  // Only 0 and 1 are accepted, so a byte such as 2 is an error rather than another spelling of
  // true.
  if (private_only > 1) return std::unexpected(MlsError::decode("politica del wire format"));
  out.config.private_only = private_only == 1;
  QV_TRY(const auto padding, r.u64());
  out.config.padding_size = static_cast<std::size_t>(padding);
  QV_TRY(out.config.limits.out_of_order_tolerance, r.u32());
  QV_TRY(out.config.limits.maximum_forward_distance, r.u32());
  QV_TRY(out.config.resumption_psks_kept, r.u32());
  // Leftover bytes mean that the writer and this reader disagree about the fields.
  if (!r.at_end()) return std::unexpected(MlsError::decode("byte dopo lo stato del gruppo"));
  // State and tree come from separate byte strings, so they are compared here: both trees must
  // have the same number of leaves, and the own leaf must be present.
  if (out.secret_tree.leaf_count() != out.tree.leaf_count() || !out.tree.leaf(out.keys.own_leaf)) {
    return std::unexpected(MlsError::decode("stato del gruppo incoerente con l'albero"));
  }
  // This also catches a state and a tree from different epochs when the public key of a node whose
  // private key is held has changed between them.
  QV_TRY_VOID(out.keys.check_against(out.tree));
  return out;
}

}  // namespace qv::mls
