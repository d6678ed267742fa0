/*
 * Keeps an append-only log of label entries with a Merkle tree over it, and the tree heads its
 * auditors sign. An optional second tree, made by dividi, shares a prefix with the main one and
 * then differs; lookups and proofs take a Vista that chooses between them through albero. Heads
 * are signed over the main tree alone, in the order of auditori_.
 */
#include "qv/servizio/registro_kt.hpp"

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::servizio {

using protocol::LogEntry;

// The entry and its leaf go in together, so index i means the same in voci and in the tree.
void RegistroKt::Albero::aggiungi(const LogEntry& voce) {
  voci.push_back(voce);
  merkle.aggiungi(protocol::kt_leaf_hash(voce));
}

// Signs heads for the empty log at once, since teste needs one for each auditor.
RegistroKt::RegistroKt(std::vector<SecretKey32> auditori, std::uint64_t ora_ms) : auditori_(std::move(auditori)) {
  osserva(ora_ms);
}

// The tree is rebuilt from the entries, but the heads are taken as given. There must be one for
// each auditor in the same order, because teste pairs them by index.
RegistroKt::RegistroKt(std::vector<SecretKey32> auditori, std::vector<LogEntry> voci,
                       std::vector<protocol::SignedTreeHead> osservate)
    : auditori_(std::move(auditori)), osservate_(std::move(osservate)) {
  for (const auto& voce : voci) principale_.aggiungi(voce);
}

// With osservata false the log grows while the heads stay behind, say at size 3 with 4 entries.
// The index returned is the main tree's; in a split tree the same entry may stand elsewhere.
std::uint64_t RegistroKt::aggiungi(const LogEntry& voce, std::uint64_t ora_ms, bool osservata) {
  principale_.aggiungi(voce);
  if (divisa_) divisa_->aggiungi(voce);
  if (osservata) osserva(ora_ms);
  return principale_.voci.size() - 1;
}

void RegistroKt::dividi(std::uint64_t comuni, std::vector<LogEntry> altre) {
  Albero albero;
  // A `comuni` beyond the log's end copies the whole log. With 2 of 5 entries and one other, the
  // split tree has 3.
  for (std::uint64_t i = 0; i < comuni && i < principale_.voci.size(); ++i) albero.aggiungi(principale_.voci[i]);
  for (const auto& voce : altre) albero.aggiungi(voce);
  divisa_ = std::move(albero);
}

const RegistroKt::Albero& RegistroKt::albero(Vista vista) const {
  // Until dividi has run, the split view is the main tree.
  return vista == Vista::Divisa && divisa_ ? *divisa_ : principale_;
}

std::uint64_t RegistroKt::dimensione(Vista vista) const { return albero(vista).voci.size(); }

Digest32 RegistroKt::radice(Vista vista) const { return radice(vista, dimensione(vista)); }

Digest32 RegistroKt::radice(Vista vista, std::uint64_t n) const { return albero(vista).merkle.radice(n); }

std::optional<std::pair<std::uint64_t, LogEntry>> RegistroKt::ultima(Vista vista,
                                                                    const protocol::KtLabel& etichetta) const {
  const auto& voci = albero(vista).voci;
  // Walks back from the newest entry; testing before the decrement lets the unsigned index reach 0
  // and stop, and an empty log skips the loop.
  for (std::uint64_t i = voci.size(); i-- > 0;) {
    if (voci[i].label == etichetta) return std::pair{i, voci[i]};
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint64_t, LogEntry>> RegistroKt::storia(Vista vista,
                                                                  const protocol::KtLabel& etichetta) const {
  std::vector<std::pair<std::uint64_t, LogEntry>> out;
  const auto& voci = albero(vista).voci;
  for (std::uint64_t i = 0; i < voci.size(); ++i) {
    if (voci[i].label == etichetta) out.emplace_back(i, voci[i]);
  }
  return out;
}

protocol::InclusionProof RegistroKt::inclusione(Vista vista, std::uint64_t indice) const {
  const auto& a = albero(vista);
  return {indice, a.voci.size(), a.merkle.inclusione(indice, a.voci.size())};
}

std::optional<protocol::ConsistencyProof> RegistroKt::consistenza(Vista vista, std::uint64_t vecchia,
                                                                  std::uint64_t nuova) const {
  const auto& a = albero(vista);
  // Equal sizes pass; a shrinking range or one past the view's end has no proof.
  if (vecchia > nuova || nuova > a.voci.size()) return std::nullopt;
  return protocol::ConsistencyProof{vecchia, nuova, a.merkle.consistenza(vecchia, nuova)};
}

void RegistroKt::osserva(std::uint64_t ora_ms) {
  const std::uint64_t n = principale_.voci.size();
  const std::string radice = to_hex(principale_.merkle.radice(n));
  osservate_.clear();
  for (const auto& chiave : auditori_) {
    protocol::SignedTreeHead testa{n, radice, ora_ms, {}};
    testa.signature = crypto::ed25519_sign(chiave, protocol::sth_transcript(n, radice, ora_ms));
    osservate_.push_back(std::move(testa));
  }
}

protocol::SthResponse RegistroKt::teste() const {
  // This size is the log's present one and can be larger than the size inside the heads.
  protocol::SthResponse out{principale_.voci.size(), {}};
  for (std::size_t i = 0; i < auditori_.size(); ++i) {
    out.heads.emplace_back(crypto::ed25519_public_from_seed(auditori_[i]), osservate_[i]);
  }
  return out;
}

std::vector<Key32> RegistroKt::chiavi_auditori() const {
  std::vector<Key32> out;
  for (const auto& chiave : auditori_) out.push_back(crypto::ed25519_public_from_seed(chiave));
  return out;
}

}  // namespace qv::servizio
