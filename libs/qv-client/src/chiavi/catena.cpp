/*
 * Checks account chains and keeps what is remembered of them for each peer. A served history is
 * first verified against the log's keys and then against the head already seen, and the verified
 * chain that results is what the other steps use to place a key, compare an announced head or
 * store a new one. The gate works apart from this, on a map owned by the caller, and limits how
 * often a check is run.
 */
#include "chiavi/catena.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {
namespace {

// Thirty days in milliseconds: 30 times 86,400,000.
constexpr std::uint64_t kAnnuncioMs = 2'592'000'000;

Rifiuto rifiuto_della_catena(std::string_view testo) {
  return protocol::ProtocolError::catena_account(testo).text();
}

}  // namespace

// Acts are numbered from 0, so a chain of 3 acts has head number 2 with the last hash. A chain
// without acts has no head.
std::optional<TestaCatena> chain_head(const CatenaVerificata& chain) {
  if (chain.count == 0) return std::nullopt;
  return TestaCatena{chain.count - 1, chain.act_hashes.back()};
}

std::expected<CatenaVerificata, Rifiuto> check_served_chain(const protocol::IdentityAddress& address,
                                                            const std::optional<TestaCatena>& known_head,
                                                            const StoriaAccount& history, std::uint64_t now_ms) {
  auto chain = protocol::check_chain_against_registry(address, history.log_keys, history.atti, now_ms);
  if (!chain) return std::unexpected(chain.error().text());
  // A longer chain passes if it still holds the known act at its place. With known number 4, a
  // chain of 4 acts is refused as too short, and one of 5 must have the same hash at index 4;
  // testing the length first keeps that index in range.
  if (known_head &&
      (known_head->numero >= chain->count || chain->act_hashes[known_head->numero] != known_head->hash)) {
    return std::unexpected(
        "la catena servita non prosegue quella gia' vista: e' piu' corta, o allo stesso numero c'e' un atto diverso");
  }
  return std::move(*chain);
}

std::expected<PosizioneDellaChiave, Rifiuto> locate_known_key(const protocol::IdentityAddress& address,
                                                              const Key32& known_key,
                                                              const protocol::SignedDeviceList* device_list,
                                                              const CatenaVerificata& chain) {
  // The current key is tested first, so Earlier means a key that has been replaced even if
  // key_history also lists the current one. The device list comes last and counts only when it is
  // for this address and signed by the chain's current key.
  if (known_key == chain.current_key) return PosizioneDellaChiave::Current;
  if (std::ranges::find(chain.key_history, known_key) != chain.key_history.end()) return PosizioneDellaChiave::Earlier;
  if (device_list && device_list->address == address &&
      protocol::verify_device_list(*device_list, chain.current_key) &&
      std::ranges::any_of(device_list->devices,
                          [&](const protocol::DeviceEntry& e) { return e.identity.verifying == known_key; })) {
    return PosizioneDellaChiave::DeviceKey;
  }
  return std::unexpected(rifiuto_della_catena("la chiave conosciuta non porta a quella corrente lungo la catena"));
}

std::optional<TestaNelMessaggio> own_chain_head_for_messages(std::span<const protocol::AttoCatena> acts,
                                                             std::uint64_t now_ms) {
  if (acts.empty() || acts.size() > protocol::kMaxAttiCatena) return std::nullopt;
  const bool cambia = std::ranges::any_of(acts, [](const protocol::AttoCatena& a) {
    using S = protocol::SpecieAtto;
    return a.specie == static_cast<std::uint8_t>(S::Rotazione) || a.specie == static_cast<std::uint8_t>(S::Rinnovo) ||
           a.specie == static_cast<std::uint8_t>(S::RinnovoSenzaFoglio);
  });
  if (!cambia) return std::nullopt;
  const auto& ultimo = acts.back();
  // The age is that of the last act, whichever kind it is. The sum saturates, so a time near the
  // maximum does not wrap to a small one and look expired.
  if (saturating_add(ultimo.at_ms, kAnnuncioMs) < now_ms) return std::nullopt;
  return TestaNelMessaggio{ultimo.numero, protocol::catena_act_hash(ultimo)};
}

// Only a chain that fails its own checks is refused; disagreeing with the announced head is an
// ordinary result. Announced number 5 against 5 acts gives Shorter, against 6 it compares the hash
// at index 5.
std::expected<TestaConfrontata, Rifiuto> check_chain_against_message_head(
    const protocol::IdentityAddress& address, const std::optional<TestaCatena>& stored_head,
    const TestaNelMessaggio& announced, const StoriaAccount& history, std::uint64_t now_ms) {
  auto chain = check_served_chain(address, stored_head, history, now_ms);
  if (!chain) return std::unexpected(std::move(chain).error());
  if (announced.numero >= chain->count) return TestaConfrontata{ConfrontoDellaTesta::Shorter, std::move(*chain)};
  if (chain->act_hashes[announced.numero] != announced.hash) {
    return TestaConfrontata{ConfrontoDellaTesta::Differs, std::move(*chain)};
  }
  return TestaConfrontata{ConfrontoDellaTesta::Matches, std::move(*chain)};
}

// True lets the check run and notes the time; a false answer does not extend the wait. After a
// pass at 1,000,000 the key is held back up to 1,599,999 and passes at 1,600,000. A noted time
// ahead of now does not block, so a clock set back cannot shut the gate for long.
bool chain_check_gate(CancelloDellaCatena& gate, ByteView key, std::uint64_t now_ms) {
  const Bytes chiave(key.begin(), key.end());
  if (const auto it = gate.find(chiave);
      it != gate.end() && now_ms >= it->second && now_ms - it->second < kFinestraDelCancelloMs) {
    return false;
  }
  if (gate.size() >= kVociDelCancello) {
    // Expired entries and those ahead of now go first; if that is not enough, the oldest follow
    // until one place is free.
    std::erase_if(gate, [now_ms](const auto& voce) {
      return voce.second > now_ms || now_ms - voce.second >= kFinestraDelCancelloMs;
    });
    while (gate.size() > kVociDelCancello - 1) {
      gate.erase(std::ranges::min_element(gate, {}, [](const auto& voce) { return voce.second; }));
    }
  }
  gate[chiave] = now_ms;
  return true;
}

std::expected<MemoriaDellaCatena, ClientError> load_peer_chain_memory(Engine& engine,
                                                                     const protocol::IdentityAddress& address) {
  auto store = engine.store.lock();
  auto head = store::catena_account_get(*store, address);
  if (!head) return std::unexpected(client_error_from_store(head.error()));
  auto identita = store::catena_account_identita_get(*store, address);
  if (!identita) return std::unexpected(client_error_from_store(identita.error()));
  auto elenco = stored_device_list(*store, address);
  if (!elenco) return std::unexpected(client_error_from_store(elenco.error()));
  MemoriaDellaCatena out;
  if (*head) out.head = store::TestaCatenaSalvata{(*head)->numero, (*head)->hash, std::move(*identita)};
  out.device_list = std::move(*elenco);
  return out;
}

std::expected<void, ClientError> record_peer_chain_head(Engine& engine, const protocol::IdentityAddress& address,
                                                        const CatenaVerificata& chain) {
  const auto head = chain_head(chain);
  // A chain without acts writes nothing and succeeds, so a head stored earlier stays.
  if (!head) return {};
  auto store = engine.store.lock();
  auto ok = chain.last_identity ? store::catena_account_put(*store, address, *head, chain.last_identity)
                                : store::catena_account_head_put(*store, address, *head);
  if (!ok) return std::unexpected(client_error_from_store(ok.error()));
  return {};
}

std::optional<TestaCatena> head_of(const MemoriaDellaCatena& memory) {
  if (!memory.head) return std::nullopt;
  return TestaCatena{memory.head->numero, memory.head->hash};
}

}  // namespace qv::client
