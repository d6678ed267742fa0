/*
 * Checks what the transparency log serves against the checkpoint kept in the store, and moves that
 * checkpoint forward once the checks pass. A history goes through label, inclusion proofs,
 * consistency with the stored checkpoint and auditor attestation, in that order; key bundles are
 * checked by the transport and then join the same last step. The store mutex is held only for
 * short reads and writes, never across a network wait. The checkpoint may therefore change in
 * between, which is why the final write compares it with the one that was verified and tries
 * again.
 */
#include "chiavi/storia_kt.hpp"

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "errore/esiti.hpp"

namespace qv::client {
namespace {

using Attesa = boost::asio::awaitable<std::expected<void, ClientError>>;

std::unexpected<ClientError> kt(std::string testo) {
  return std::unexpected(errore<Codice::key_transparency>(std::move(testo)));
}

// The label is compared on the response and again on every entry, so one foreign entry refuses the
// whole history.
std::expected<void, ClientError> etichette_attese(const protocol::KtHistoryResponse& history,
                                                  const protocol::KtLabel& expected) {
  if (history.label != expected) return kt("la storia servita e di un'altra etichetta");
  for (const auto& [indice, voce] : history.entries) {
    if (voce.label != expected) return kt("la storia servita e di un'altra etichetta");
  }
  return {};
}

// Proofs and entries are paired by position: the proof at i must name the index of entry i and the
// size of the served tree, and must verify against the served root.
std::expected<void, ClientError> prove_delle_voci(const protocol::KtHistoryResponse& history) {
  if (!history.prove) return kt("la storia del registro non porta le prove d'inclusione");
  const auto& prove = *history.prove;
  if (prove.size() != history.entries.size()) return kt("la storia del registro non porta una prova per ogni voce");
  auto radice = parse_kt_root_hex(history.root);
  if (!radice) return std::unexpected(std::move(radice).error());
  for (std::size_t i = 0; i < prove.size(); ++i) {
    const auto& [indice, voce] = history.entries[i];
    // Indices must strictly rise: 4, 9, 12 passes, 4, 9, 9 does not. The attestation check relies
    // on this order when it takes the last entry as the highest.
    if (prove[i].index != indice || prove[i].tree_size != history.size ||
        (i > 0 && indice <= history.entries[i - 1].first)) {
      return kt("una prova della storia non riguarda la voce o l'albero dichiarati");
    }
    if (auto ok = protocol::verify_inclusion_proof(prove[i], voce, *radice); !ok) return kt(ok.error().text());
  }
  return {};
}

// The caller passes the smaller checkpoint first. Both roots are parsed before the network is
// asked, so a malformed one fails without a request.
Attesa consistenti(Engine& engine, const CheckpointKt& vecchio, const CheckpointKt& nuovo) {
  auto radice_vecchia = parse_kt_root_hex(vecchio.root);
  if (!radice_vecchia) co_return std::unexpected(std::move(radice_vecchia).error());
  auto radice_nuova = parse_kt_root_hex(nuovo.root);
  if (!radice_nuova) co_return std::unexpected(std::move(radice_nuova).error());
  auto ok = co_await trasporto::check_log_consistency(*engine.net, *radice_vecchia, *radice_nuova, vecchio.size,
                                                     nuovo.size);
  if (!ok) co_return std::unexpected(client_error_from_api(ok.error()));
  co_return std::expected<void, ClientError>{};
}

}  // namespace

// Zero means that no auditor keys are configured, and the history check then skips attestation.
std::uint64_t auditor_quorum(const Engine& engine) {
  const std::size_t v = engine.config.auditor_keys.size();
  if (v == 0) return 0;
  return trasporto::required_attestations(engine.config.auditor_quorum, v);
}

std::expected<Digest32, ClientError> parse_kt_root_hex(std::string_view text) {
  auto radice = trasporto::parse_kt_root_hex(text);
  if (!radice) return std::unexpected(client_error_from_api(radice.error()));
  return *radice;
}

// A failed read is an error, while an empty optional means that no checkpoint has been stored yet;
// callers must keep the two apart.
std::expected<std::optional<CheckpointKt>, ClientError> stored_checkpoint(store::Store& store) {
  auto letto = store::kt_checkpoint_get(store);
  if (!letto) return from_store(letto.error());
  if (!*letto) return std::nullopt;
  return CheckpointKt{static_cast<std::uint64_t>((*letto)->size), (*letto)->root};
}

boost::asio::awaitable<std::expected<StoriaVerificata, ClientError>> verify_history_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected) {
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  const auto& history = *fetched;
  // The lambda's scope releases the store mutex before the first co_await below.
  auto base = [&]() -> std::expected<std::optional<CheckpointKt>, ClientError> {
    auto store = engine.store.lock();
    // The mark is set before the proofs are verified, so even a history that fails further down
    // counts as proof-bearing, and later ones without proofs are refused.
    if (history.prove) {
      auto set = store::kt_storie_con_prove_get(*store);
      if (!set) return from_store(set.error());
      // Written once. A power cut may take it only with every commit after it, so no later
      // state of the store ever stands without it.
      if (!*set) {
        auto ok = store::in_write_transaction_unsynced(*store, [](store::Store& s) { return store::kt_storie_con_prove_set(s); });
        if (!ok) return from_store(ok.error());
      }
    }
    return stored_checkpoint(*store);
  }();
  if (!base) co_return std::unexpected(std::move(base).error());
  if (auto ok = etichette_attese(history, expected); !ok) co_return std::unexpected(std::move(ok).error());
  if (auto ok = prove_delle_voci(history); !ok) co_return std::unexpected(std::move(ok).error());
  const CheckpointKt servito{history.size, history.root};
  // With no stored checkpoint there is nothing to compare with, and the served tree becomes the
  // first one.
  if (*base) {
    // A smaller tree cannot extend the stored one: served 80 against stored 100 stops here with
    // its own error code, before any consistency request.
    if (history.size < (*base)->size) {
      co_return std::unexpected(errore<Codice::registro_ripartito>(history.size, (*base)->size));
    }
    if (auto ok = co_await consistenti(engine, **base, servito); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }
  if (const std::uint64_t quorum = auditor_quorum(engine); quorum > 0) {
    auto attestate = co_await trasporto::attested_log_size(*engine.net, engine.config.auditor_keys, quorum,
                                                          history.size, history.root);
    if (!attestate) co_return std::unexpected(client_error_from_api(attestate.error()));
    // Indices start at zero, so an attested size of 50 covers entries 0 to 49 and a last entry at
    // 50 is refused. An empty history has no entry to cover.
    if (!history.entries.empty() && history.entries.back().first >= *attestate) {
      co_return std::unexpected(
          client_error_from_api(trasporto::unattested_entry(history.entries.back().first, *attestate)));
    }
  }
  // Comes after every other check, so a refused history leaves the checkpoint where it was. The
  // base goes along because the served tree has already been checked against it.
  if (auto ok = co_await verify_and_advance_checkpoint(engine, *base, servito); !ok) {
    co_return std::unexpected(std::move(ok).error());
  }
  co_return StoriaVerificata{history.entries, history.atti.value_or(std::vector<protocol::AttoCatena>{})};
}

boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verified_entries_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected) {
  auto storia = co_await verify_history_with_proofs(engine, std::move(fetched), std::move(expected));
  if (!storia) co_return std::unexpected(std::move(storia).error());
  co_return std::move(storia->entries);
}

std::expected<VociDelRegistro, ClientError> accept_history_without_proofs(const protocol::KtHistoryResponse& history,
                                                                          const protocol::KtLabel& expected,
                                                                          bool proofs_seen_before) {
  // Once a history with proofs has been seen, one without them is an error, so leaving the proofs
  // out cannot bring back the weaker path.
  if (proofs_seen_before) {
    return kt("la storia del registro non porta le prove d'inclusione, e questo server le ha gia' date");
  }
  if (auto ok = etichette_attese(history, expected); !ok) return std::unexpected(std::move(ok).error());
  chiavi::annota(esecuzione::Livello::Avviso,
                 "storia del registro senza prove da un server che non le ha mai date: invito come la 61");
  return history.entries;
}

// The presence of proofs picks the path. Without them the checkpoint is neither read nor moved.
boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verify_peer_kt_history(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected) {
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  if (fetched->prove) co_return co_await verified_entries_with_proofs(engine, std::move(fetched), std::move(expected));
  auto viste = [&] {
    auto store = engine.store.lock();
    return store::kt_storie_con_prove_get(*store);
  }();
  if (!viste) co_return from_store(viste.error());
  auto voci = accept_history_without_proofs(*fetched, expected, *viste);
  // Each acceptance without proofs is a view of the log that nothing anchors.
  if (voci) push_event(engine, eventi::KtFirstSighting{});
  co_return voci;
}

// Reads the checkpoint afresh and returns the one that the served tree now agrees with, for the
// caller to use as the base of its write.
boost::asio::awaitable<std::expected<std::optional<CheckpointKt>, ClientError>> verify_log_entry(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served) {
  auto letto = [&] {
    auto store = engine.store.lock();
    return stored_checkpoint(*store);
  }();
  if (!letto) co_return std::unexpected(std::move(letto).error());
  const auto& stored = *letto;
  if (!stored) co_return std::nullopt;
  // No request is needed when the stored checkpoint is the base, which the caller must already
  // have checked against the served one, or when it equals the served one.
  if ((base && *stored == *base) || *stored == served) co_return stored;
  // The older of the two first; the await stays out of the conditional, where g++ 12 destroys
  // the temporaries twice.
  const bool servito_nuovo = served.size >= stored->size;
  const CheckpointKt& vecchio = servito_nuovo ? *stored : served;
  const CheckpointKt& nuovo = servito_nuovo ? served : *stored;
  auto ok = co_await consistenti(engine, vecchio, nuovo);
  if (!ok) co_return std::unexpected(std::move(ok).error());
  co_return stored;
}

// Compares and writes under one hold of the mutex. With base 100 and served 120, a stored 100 is
// replaced and gives true; a stored 110 gives false and stays.
std::expected<bool, ClientError> advance_checkpoint(store::Store& store, const std::optional<CheckpointKt>& base,
                                                    const CheckpointKt& next) {
  QV_TRY(auto stored, stored_checkpoint(store));
  if (stored) {
    if (!base || *base != *stored) return false;
    // A served tree that is no larger counts as done without a write, so the checkpoint never goes
    // back.
    if (stored->size >= next.size) return true;
  } else if (base) {
    // A base was verified but the store now holds none, so the comparison fails here too.
    return false;
  }
  if (auto ok = store::kt_checkpoint_put(store, static_cast<std::int64_t>(next.size), next.root); !ok) {
    return from_store(ok.error());
  }
  return true;
}

boost::asio::awaitable<std::expected<void, ClientError>> verify_and_advance_checkpoint(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served) {
  // Say base 100 and served 120. If the store already holds 110, the first round checks 110
  // against 120 and writes. If 115 lands between that check and the write, the write is refused
  // and the next round checks 115.
  for (unsigned tentativo = 0; tentativo < kTentativiDelCheckpoint; ++tentativo) {
    auto visto = co_await verify_log_entry(engine, base, served);
    if (!visto) co_return std::unexpected(std::move(visto).error());
    auto avanzato = [&] {
      auto store = engine.store.lock();
      return advance_checkpoint(*store, *visto, served);
    }();
    if (!avanzato) co_return std::unexpected(std::move(avanzato).error());
    if (*avanzato) co_return std::expected<void, ClientError>{};
    // The checkpoint just verified becomes the base, so the next round asks the network only if
    // the store holds another one.
    base = std::move(*visto);
  }
  co_return kt("il checkpoint del registro ha continuato a spostarsi durante la verifica");
}

boost::asio::awaitable<std::expected<trasporto::VerifiedKeyBundles, ClientError>> fetch_checked_key_bundles(
    Engine& engine, std::string username, std::optional<protocol::SignedDeviceList> last_seen) {
  auto base = [&] {
    auto store = engine.store.lock();
    return stored_checkpoint(*store);
  }();
  if (!base) co_return std::unexpected(std::move(base).error());
  // Named arguments: g++ 12 destroys some temporaries of a co_await expression twice.
  const std::optional<CheckpointKt> ancora = *base;
  const std::uint64_t quorum = auditor_quorum(engine);
  auto risposta = co_await trasporto::fetch_key_bundles(ancora, *engine.net, engine.config.auditor_keys,
                                                        std::move(username), std::move(last_seen), quorum);
  if (!risposta) co_return std::unexpected(client_error_from_api(risposta.error()));
  // Both events go out before the checkpoint moves, so they are sent even if that step then fails.
  if (risposta->senza_auditor) push_event(engine, eventi::KtNoAuditor{});
  if (!risposta->consistent_with_checkpoint) push_event(engine, eventi::KtFirstSighting{});
  CheckpointKt servito{risposta->tree_size, risposta->root};
  auto ok = co_await verify_and_advance_checkpoint(engine, ancora, std::move(servito));
  if (!ok) co_return std::unexpected(std::move(ok).error());
  co_return std::move(*risposta);
}

}  // namespace qv::client
