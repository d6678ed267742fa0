/*
 * Queries the server's transparency log and works out how many of its entries the configured
 * auditors vouch for. attested_log_size drives the main path: it fetches the signed heads,
 * compares each known auditor's head with the served tree, counts the recent ones and lets decidi
 * turn the tally into a size or an error. One Conteggio collects the outcome of a single reply,
 * while the client's attested_by_auditor remembers each auditor's last counted size across calls.
 * The remaining functions fetch histories and consistency proofs, or check that one root extends
 * another.
 */
#include "qv/trasporto/trasparenza/registro.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

namespace {

// Serves both as the tolerance for heads dated ahead of the local clock and as the divisor that
// turns milliseconds into hours.
constexpr std::uint64_t kUnOraMs = 3'600'000;
constexpr std::uint64_t kGiornoDelRegistro = 86'400'000;

ErroreApi kt(std::string testo) { return ErroreApi::key_transparency(std::move(testo)); }

// Stops at the largest value instead of wrapping; a wrapped sum would be a tiny limit, and
// ordinary heads would look as if they came from the future.
std::uint64_t somma_satura(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What the heads of one reply amount to.
struct Conteggio {
  // Heads signed under a configured auditor's key, counted before any check, so contradicting and
  // stale ones are included.
  std::uint64_t known = 0;
  std::uint64_t valid = 0;
  std::uint64_t future = 0;
  std::uint64_t max_hours_ahead = 0;
  // One size for each head counted in valid; decidi picks the attested size from these.
  std::vector<std::uint64_t> sizes;
  std::vector<std::string> notes;
  std::vector<std::string> contradictions;
  // Holds only auditors whose head was counted, so a stale head does not block a later fresh one
  // from the same auditor.
  std::set<Key32> seen;
};

// Whether the served tree agrees with one auditor's head: a contradiction's text, a note, or
// nothing when it does.
struct Accordo {
  // Fails the whole verification, however many other auditors agree.
  std::optional<std::string> contraddizione;
  // Only leaves this head out of the count.
  std::optional<std::string> nota;
};

asio::awaitable<Accordo> accordo_con_la_testa(NetClient& client, const Key32& auditore,
                                              const protocol::SignedTreeHead& testa, std::uint64_t served_size,
                                              const std::string& served_root) {
  // The signature covers size, root and time, so it is checked before any of them is relied on.
  if (!crypto::verify_signature(auditore, protocol::sth_transcript(testa.size, testa.root, testa.observed_at_ms),
                                testa.signature)) {
    co_return Accordo{kt(protocol::ProtocolError::kt_proof_failed("firma dell'auditor non valida").text()).text(), {}};
  }
  if (served_size < testa.size) {
    co_return Accordo{kt(fmt::format("il server serve {} voci ma l'auditor ne ha gia attestate {}: stato riportato "
                                     "indietro",
                                     served_size, testa.size))
                          .text(),
                      {}};
  }
  // Equal sizes need no proof: the served root is checked directly against the auditor's head.
  if (served_size == testa.size) {
    if (auto ok = protocol::verify_auditor_sth(testa, auditore, served_size, served_root); !ok) {
      co_return Accordo{kt(ok.error().text()).text(), {}};
    }
    co_return Accordo{};
  }
  // No new_size is given, so the proof may run to a larger tree than the one served if the log has
  // grown meanwhile.
  auto prova = co_await fetch_kt_consistency(client, fmt::format("/v1/kt/consistency?old_size={}", testa.size), true);
  // A proof that cannot be fetched is returned as a contradiction, so it ends the verification
  // instead of merely lowering the count.
  if (!prova) co_return Accordo{prova.error().text(), {}};
  if (prova->proof.new_size != served_size || prova->root != served_root) {
    // With 100 entries served and a proof that reaches 103, the log simply moved on, which is a
    // note. A shorter proof, or the same size with another root, falls through to the
    // contradiction below.
    if (prova->proof.new_size > served_size) {
      co_return Accordo{{},
                        fmt::format("il log e cresciuto durante la verifica: servite {} voci, la prova ne conta gia {}",
                                    served_size, prova->proof.new_size)};
    }
    co_return Accordo{kt(fmt::format("la prova di consistenza non riguarda l'albero servito: servite {} voci, la "
                                     "prova ne conta {}",
                                     served_size, prova->proof.new_size))
                          .text(),
                      {}};
  }
  auto radice_attestata = parse_kt_root_hex(testa.root);
  if (!radice_attestata) co_return Accordo{radice_attestata.error().text(), {}};
  auto radice_servita = parse_kt_root_hex(served_root);
  if (!radice_servita) co_return Accordo{radice_servita.error().text(), {}};
  if (auto ok = protocol::verify_consistency_proof(prova->proof, testa.size, *radice_attestata, *radice_servita); !ok) {
    co_return Accordo{
        kt("l'albero servito non estende quello attestato dall'auditor: " + ok.error().text()).text(), {}};
  }
  co_return Accordo{};
}

void conta_se_fresca(NetClient& client, Conteggio& c, const Key32& auditore, const protocol::SignedTreeHead& testa,
                     std::uint64_t now) {
  const std::uint64_t ts = testa.observed_at_ms;
  // Up to one hour ahead is accepted. Beyond that ts is greater than now, so the subtraction below
  // cannot wrap; 2.5 hours ahead is recorded as 2.
  if (ts > somma_satura(now, kUnOraMs)) {
    c.future += 1;
    c.max_hours_ahead = std::max(c.max_hours_ahead, (ts - now) / kUnOraMs);
    return;
  }
  // A head within the tolerated hour ahead gets age 0 rather than a wrapped difference.
  const std::uint64_t age = ts > now ? 0 : now - ts;
  if (age > kGiornoDelRegistro) {
    c.notes.push_back(fmt::format("una risale a {} ore fa", age / kUnOraMs));
    return;
  }
  // Without this, one auditor repeated in the reply could fill the required number alone.
  if (c.seen.contains(auditore)) {
    c.notes.emplace_back("lo stesso auditor ripetuto nella risposta: conta una volta");
    return;
  }
  // The map belongs to the client and outlives this call, hence the lock; nothing is awaited while
  // it is held.
  std::lock_guard lock(client.attested_mutex);
  // An auditor not met before starts at 0, so its first head passes whatever its size.
  auto& visto = client.attested_by_auditor[auditore];
  if (testa.size < visto) {
    c.notes.push_back(fmt::format("un auditor ne ha gia attestate {}, il server ne mostra {}", visto, testa.size));
    return;
  }
  // Remembered even if decidi later finds too few attestations.
  visto = testa.size;
  c.valid += 1;
  c.sizes.push_back(testa.size);
  c.seen.insert(auditore);
}

std::expected<std::uint64_t, ErroreApi> decidi(Conteggio c, std::uint64_t required, std::size_t auditori) {
  // Contradictions are looked at before the count, so enough valid heads cannot outvote one.
  if (!c.contradictions.empty()) {
    return std::unexpected(kt("un auditor conosciuto contraddice l'albero servito: " + c.contradictions.front()));
  }
  if (c.valid >= required) {
    // Sorted from largest to smallest, the entry at required - 1 is a size that at least that many
    // auditors reach: 120, 100 and 90 with two required give 100.
    std::sort(c.sizes.begin(), c.sizes.end(), std::greater<>());
    // A requirement of 0 reads the largest size, or yields 0 when no head was counted.
    const std::uint64_t i = required == 0 ? 0 : required - 1;
    return i < c.sizes.size() ? c.sizes[i] : 0;
  }
  // When every known head lies in the future, the likelier cause is a slow local clock, so the
  // error gives the hours instead of blaming the server.
  if (c.future != 0 && c.future == c.known) return std::unexpected(ErroreApi::orologio_indietro(c.max_hours_ahead));
  std::string testo = fmt::format(
      "attestazioni insufficienti: {} auditor su {} conosciuti hanno attestato questo log di recente, ne servono {}. "
      "Il server potrebbe mostrare una vista diversa dalla tua controparte",
      c.valid, auditori, required);
  if (!c.notes.empty()) testo += ". Attestazioni troppo vecchie per contare: " + fmt::format("{}", fmt::join(c.notes, "; "));
  return std::unexpected(kt(std::move(testo)));
}

}  // namespace

// Reported as a network error rather than a transparency one, since the same lookup can succeed
// once the auditors have caught up.
ErroreApi unattested_entry(std::uint64_t index, std::uint64_t attested) {
  return ErroreApi::rete(fmt::format(
      "la voce del registro (posizione {}) non e ancora attestata da un auditor (attestate {} voci): si riprova piu tardi",
      index, attested));
}

std::expected<Digest32, ErroreApi> parse_kt_root_hex(std::string_view testo) {
  auto bytes = from_hex(testo);
  if (!bytes) return std::unexpected(kt("radice non esadecimale"));
  // The root must be exactly 32 bytes, 64 hex digits; the check also keeps the copy below inside
  // the array.
  if (bytes->size() != 32) return std::unexpected(kt("radice di lunghezza sbagliata"));
  Digest32 out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

asio::awaitable<std::expected<protocol::KtConsistencyResponse, ErroreApi>> fetch_kt_consistency(
    NetClient& client, std::string path, bool skip_sign_guard) {
  auto r = invio::richiesta(client, HttpMethod::Get, path, skip_sign_guard);
  co_return invio::record<protocol::KtConsistencyResponse>(co_await api_request(client, std::move(r)));
}

// Naming both sizes pins the proof to a tree already seen, even if the log has grown since.
asio::awaitable<std::expected<protocol::KtConsistencyResponse, ErroreApi>> fetch_consistency_proof(
    NetClient& client, std::uint64_t old_size, std::uint64_t new_size) {
  co_return co_await fetch_kt_consistency(
      client, fmt::format("/v1/kt/consistency?old_size={}&new_size={}", old_size, new_size), true);
}

// Expects old_size not to exceed new_size; consistente_col_checkpoint rules that out before
// calling.
asio::awaitable<std::expected<void, ErroreApi>> check_log_consistency(NetClient& client, const Digest32& old_root,
                                                                     const Digest32& new_root, std::uint64_t old_size,
                                                                     std::uint64_t new_size) {
  // At equal sizes the roots must match, and no request is made.
  if (old_size == new_size) {
    if (!equal_ct(old_root, new_root)) co_return std::unexpected(kt("il server presenta due radici diverse per la stessa dimensione"));
    co_return std::expected<void, ErroreApi>{};
  }
  auto prova = co_await fetch_consistency_proof(client, old_size, new_size);
  if (!prova) co_return std::unexpected(std::move(prova).error());
  // A proof that ends at another size says nothing about new_root, so it is refused before being
  // verified.
  if (prova->proof.new_size != new_size) {
    co_return std::unexpected(kt("la prova di consistenza non arriva alla dimensione chiesta"));
  }
  if (auto ok = protocol::verify_consistency_proof(prova->proof, old_size, old_root, new_root); !ok) {
    co_return std::unexpected(kt(ok.error().text()));
  }
  co_return std::expected<void, ErroreApi>{};
}

asio::awaitable<std::expected<protocol::SthResponse, ErroreApi>> fetch_signed_tree_heads(NetClient& client) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/kt/sth", true);
  co_return invio::record<protocol::SthResponse>(co_await api_request(client, std::move(r)));
}

asio::awaitable<std::expected<std::uint64_t, ErroreApi>> attested_log_size(NetClient& client,
                                                                          std::span<const Key32> auditor_keys,
                                                                          std::uint64_t required,
                                                                          std::uint64_t served_size,
                                                                          std::string served_root) {
  auto teste = co_await fetch_signed_tree_heads(client);
  if (!teste) co_return std::unexpected(std::move(teste).error());
  // Read once, so every head is judged against the same moment however long the proofs take to
  // fetch.
  const std::uint64_t now = client.orologio().unix_ms();

  Conteggio c;
  for (const auto& [auditore, testa] : teste->heads) {
    // Heads from unknown auditors are skipped before known is raised, so they affect neither the
    // count nor the clock verdict.
    if (std::find(auditor_keys.begin(), auditor_keys.end(), auditore) == auditor_keys.end()) continue;
    c.known += 1;
    auto accordo = co_await accordo_con_la_testa(client, auditore, testa, served_size, served_root);
    if (accordo.contraddizione) {
      c.contradictions.push_back(std::move(*accordo.contraddizione));
      continue;
    }
    if (accordo.nota) {
      c.notes.push_back(std::move(*accordo.nota));
      continue;
    }
    conta_se_fresca(client, c, auditore, testa, now);
  }
  co_return decidi(std::move(c), required, auditor_keys.size());
}

asio::awaitable<std::expected<protocol::KtHistoryResponse, ErroreApi>> fetch_kt_history(NetClient& client,
                                                                                       std::string aci) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/kt/history", true);
  r.richiesta = with_query_pair(std::move(r.richiesta), "aci", aci);
  co_return invio::record<protocol::KtHistoryResponse>(co_await api_request(client, std::move(r)));
}

// The same history looked up by name, which travels in a header instead of the query.
asio::awaitable<std::expected<protocol::KtHistoryResponse, ErroreApi>> fetch_kt_history_as_user(NetClient& client,
                                                                                               std::string username) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/kt/history", true);
  r.richiesta = with_header(std::move(r.richiesta), "x-qv-utente", std::move(username));
  co_return invio::record<protocol::KtHistoryResponse>(co_await api_request(client, std::move(r)));
}

}  // namespace qv::trasporto
