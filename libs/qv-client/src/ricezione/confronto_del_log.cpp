/*
 * Compares the key log head that a sender gossiped with the checkpoint stored here, and raises an
 * alarm when the two cannot belong to one growing log. Equal sizes are settled by comparing roots,
 * different sizes by a consistency proof fetched from the service. On a disagreement, the heads
 * signed by configured auditors decide between a general alarm and one tied to the sender. A proof
 * that is not served raises no alarm but is counted per label. Store locks sit in short scopes
 * that end before any await or event.
 */
#include "ricezione/confronto_del_log.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/client/chiavi/storia_kt.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio/allarme.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

using esecuzione::Livello;

// Keeps the error's code and parameters as JSON; the same text goes to the store and into the
// event.
std::string alarm_text(const ClientError& error) {
  const AllarmeConservato alarm{std::string(error_code(error)), error_params(error)};
  return protocol::json::to_json(alarm);
}

// Whether the service proves, for two heads of its log, that the older lies inside the newer;
// none when it serves no proof.
boost::asio::awaitable<std::optional<bool>> proven_consistent(Engine& engine, std::uint64_t old_size,
                                                              Digest32 old_root, std::uint64_t new_size,
                                                              Digest32 new_root) {
  auto prova = co_await trasporto::fetch_consistency_proof(*engine.net, old_size, new_size);
  if (!prova) co_return std::nullopt;
  // A proof for another size counts as a contradiction, unlike one that was not served, which
  // leaves the question open.
  if (prova->proof.new_size != new_size) co_return false;
  co_return protocol::verify_consistency_proof(prova->proof, old_size, old_root, new_root).has_value();
}

// A disagreement that only the sender's unsigned gossip shows blocks that sender; one that a
// signed head confirms blocks everything.
boost::asio::awaitable<void> disagreement(Engine& engine, const protocol::IdentityAddress& sender,
                                          trasporto::CheckpointKt checkpoint, ClientError error) {
  // False also covers the undecided cases, such as no auditors or no heads served, so those end in
  // the sender's alarm.
  const bool provata = co_await signed_heads_contradict(engine, std::move(checkpoint));
  if (provata) {
    raise_kt_alarm(engine, error);
  } else {
    raise_sender_kt_alarm(engine, sender, error);
  }
}

}  // namespace

void raise_kt_alarm(Engine& engine, const ClientError& error) {
  const std::string text = alarm_text(error);
  {
    auto store = engine.store.lock();
    (void)store::kt_alarm_set_once(*store, text);
  }
  // The event goes out whatever the store call returned.
  push_event(engine, eventi::KtSplitView{text});
}

void raise_sender_kt_alarm(Engine& engine, const protocol::IdentityAddress& sender, const ClientError& error) {
  const std::string text = alarm_text(error);
  {
    auto store = engine.store.lock();
    (void)store::kt_contact_alarm_note(*store, protocol::address_to_text(sender), text);
  }
  push_event(engine, eventi::KtSplitView{text});
}

void count_gossip_failure(Engine& engine, const std::string& label) {
  // The lambda confines the lock to the update, so the store is free again before the log line and
  // the event.
  auto count = [&] {
    auto store = engine.store.lock();
    return store::kt_gossip_non_conclusi_bump(*store, label);
  }();
  if (!count) {
    ricezione::annota(Livello::Info, "conto del gossip non scritto", {{"errore", count.error().text()}});
    return;
  }
  // Speaks at 5, 10, 15 and so on, and stays quiet between. The lower bound matters because 0 is
  // also divisible by 5.
  if (*count >= 5 && *count % 5 == 0) {
    push_event(engine, eventi::KtFailure{fmt::format(
        "il server non ha dato, per {} volte di fila, la prova che tu e «{}» vedete lo stesso registro delle chiavi",
        *count, label)});
  }
}

void reset_gossip_failures(Engine& engine, const std::string& label) {
  auto store = engine.store.lock();
  if (auto ok = store::kt_gossip_non_conclusi_remove(*store, label); !ok) {
    ricezione::annota(Livello::Info, "conto del gossip non azzerato", {{"errore", ok.error().text()}});
  }
}

// Answers true only when a verified auditor head contradicts the checkpoint; whatever cannot be
// fetched, parsed or verified counts as no contradiction.
boost::asio::awaitable<bool> signed_heads_contradict(Engine& engine, trasporto::CheckpointKt checkpoint) {
  const auto& auditors = engine.config.auditor_keys;
  if (auditors.empty()) co_return false;
  auto nostra = parse_kt_root_hex(checkpoint.root);
  if (!nostra) co_return false;
  auto teste = co_await trasporto::fetch_signed_tree_heads(*engine.net);
  if (!teste) co_return false;
  for (const auto& [auditore, testa] : teste->heads) {
    // The heads come from the service, so one signed by a key outside the configuration carries no
    // weight, even if its signature is valid.
    if (std::ranges::find(auditors, auditore) == auditors.end()) continue;
    if (!crypto::verify_signature(auditore, protocol::sth_transcript(testa.size, testa.root, testa.observed_at_ms),
                                  testa.signature)) {
      continue;
    }
    auto firmata = parse_kt_root_hex(testa.root);
    if (!firmata) continue;
    std::optional<bool> consistenti;
    if (testa.size == checkpoint.size) {
      // At equal sizes the roots must be identical, and no proof is needed.
      consistenti = *firmata == *nostra;
    } else {
      // The older head first; the await stays out of a conditional, which g++ 12 mishandles.
      const bool nostra_vecchia = checkpoint.size < testa.size;
      // With a checkpoint of size 100 and a head of size 120, the proof asked for runs from 100 to
      // 120 and our root is the older one. Sizes and roots must be swapped together.
      const std::uint64_t vecchia = nostra_vecchia ? checkpoint.size : testa.size;
      const std::uint64_t nuova = nostra_vecchia ? testa.size : checkpoint.size;
      const Digest32 radice_vecchia = nostra_vecchia ? *nostra : *firmata;
      const Digest32 radice_nuova = nostra_vecchia ? *firmata : *nostra;
      consistenti = co_await proven_consistent(engine, vecchia, radice_vecchia, nuova, radice_nuova);
    }
    // One contradiction is enough; a consistent or undecided head only moves the loop to the next.
    if (consistenti && !*consistenti) co_return true;
  }
  co_return false;
}

boost::asio::awaitable<void> compare_gossip(Engine& engine, protocol::IdentityAddress sender, std::string label,
                                            protocol::KtGossip gossip) {
  auto sua = parse_kt_root_hex(gossip.root);
  if (!sua) {
    ricezione::annota(Livello::Avviso, "radice illeggibile nel gossip", {{"da", label}});
    co_return;
  }
  // The checkpoint is copied out under the lock, so the whole comparison, awaits included, works
  // on one snapshot.
  auto letto = [&] {
    auto store = engine.store.lock();
    return stored_checkpoint(*store);
  }();
  // A failed read and a checkpoint not yet stored end the same way: nothing to compare with, no
  // alarm and no count.
  if (!letto || !*letto) {
    ricezione::annota(Livello::Info, "gossip non confrontabile: nessun punto del log ancora verificato", {{"da", label}});
    co_return;
  }
  const trasporto::CheckpointKt checkpoint = **letto;
  auto nostra = parse_kt_root_hex(checkpoint.root);
  if (!nostra) {
    ricezione::annota(Livello::Avviso, "la radice del proprio checkpoint e illeggibile");
    co_return;
  }
  if (gossip.size == checkpoint.size) {
    // Same size and same root means the same log, so the service is not asked at all.
    if (*sua == *nostra) co_return;
    auto divisa = errore<Codice::vista_divisa_stessa_dimensione>(label, gossip.size);
    co_await disagreement(engine, sender, checkpoint, std::move(divisa));
    co_return;
  }
  // The smaller size is the older view, whoever holds it: gossip at 80 against a checkpoint at 100
  // asks for a proof from 80 to 100, with the sender's root as the old one.
  const bool sua_vecchia = gossip.size < checkpoint.size;
  const std::uint64_t vecchia = sua_vecchia ? gossip.size : checkpoint.size;
  const std::uint64_t nuova = sua_vecchia ? checkpoint.size : gossip.size;
  const Digest32 radice_vecchia = sua_vecchia ? *sua : *nostra;
  const Digest32 radice_nuova = sua_vecchia ? *nostra : *sua;
  auto prova = co_await trasporto::fetch_consistency_proof(*engine.net, vecchia, nuova);
  if (!prova) {
    ricezione::annota(Livello::Avviso, "il server non ha servito la prova di consistenza del gossip",
           {{"da", label}, {"errore", error_text(client_error_from_api(prova.error()))}});
    count_gossip_failure(engine, label);
    co_return;
  }
  // The count is cleared as soon as a proof is served, before it is verified: it measures only
  // unanswered requests in a row, while a bad proof takes the alarm path below.
  reset_gossip_failures(engine, label);
  std::string fallita;
  if (prova->proof.new_size != nuova) {
    fallita = "la prova non arriva alla dimensione chiesta";
  } else if (auto ok = protocol::verify_consistency_proof(prova->proof, vecchia, radice_vecchia, radice_nuova); !ok) {
    fallita = ok.error().text();
  }
  // An empty text means the proof held; otherwise it carries the reason into the log line.
  if (fallita.empty()) co_return;
  ricezione::annota(Livello::Avviso, "prova di consistenza non verificata", {{"da", label}, {"errore", fallita}});
  auto divisa = errore<Codice::vista_divisa_storie_diverse>(label, gossip.size, checkpoint.size);
  co_await disagreement(engine, sender, checkpoint, std::move(divisa));
}

}  // namespace qv::client
