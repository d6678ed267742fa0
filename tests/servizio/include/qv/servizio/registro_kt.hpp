#pragma once
// The key-transparency log: its entries in an RFC 9162 tree, the auditors that sign the heads
// they observe, and a second view of the log for a split-view test.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/servizio/albero.hpp"

namespace qv::servizio {

// 0 is the log everyone sees; 1 the other tree of a split view.
enum class Vista : std::uint8_t { Principale = 0, Divisa = 1 };

class RegistroKt {
 public:
  RegistroKt(std::vector<SecretKey32> auditori, std::uint64_t ora_ms);
  // The log as it was kept: its entries and the heads its auditors signed last, one each.
  RegistroKt(std::vector<SecretKey32> auditori, std::vector<protocol::LogEntry> voci,
             std::vector<protocol::SignedTreeHead> osservate);

  // Appends to every view; returns the entry's index in the main view. The auditors sign the
  // new head unless `osservata` is false, when they keep their last one.
  std::uint64_t aggiungi(const protocol::LogEntry& voce, std::uint64_t ora_ms, bool osservata = true);

  // From now on the split view holds the first `comuni` entries of the main view, then `altre`;
  // later entries are appended to both views.
  void dividi(std::uint64_t comuni, std::vector<protocol::LogEntry> altre);
  bool diviso() const { return divisa_.has_value(); }

  std::uint64_t dimensione(Vista vista) const;
  Digest32 radice(Vista vista) const;
  // Of the view's first n entries.
  Digest32 radice(Vista vista, std::uint64_t n) const;
  // The last entry under a label, with its index.
  std::optional<std::pair<std::uint64_t, protocol::LogEntry>> ultima(Vista vista, const protocol::KtLabel& etichetta) const;
  std::vector<std::pair<std::uint64_t, protocol::LogEntry>> storia(Vista vista,
                                                                   const protocol::KtLabel& etichetta) const;
  protocol::InclusionProof inclusione(Vista vista, std::uint64_t indice) const;
  // Empty when the sizes do not fit the view.
  std::optional<protocol::ConsistencyProof> consistenza(Vista vista, std::uint64_t vecchia,
                                                        std::uint64_t nuova) const;
  // The heads the auditors signed of the main view: they never see the split one.
  protocol::SthResponse teste() const;

  std::vector<Key32> chiavi_auditori() const;
  // Of the main view.
  const std::vector<protocol::LogEntry>& voci() const { return principale_.voci; }
  const std::vector<protocol::SignedTreeHead>& osservate() const { return osservate_; }

 private:
  struct Albero {
    std::vector<protocol::LogEntry> voci;
    AlberoMerkle merkle;
    void aggiungi(const protocol::LogEntry& voce);
  };
  const Albero& albero(Vista vista) const;
  void osserva(std::uint64_t ora_ms);

  Albero principale_;
  std::optional<Albero> divisa_;
  std::vector<SecretKey32> auditori_;
  std::vector<protocol::SignedTreeHead> osservate_;
};

}  // namespace qv::servizio
