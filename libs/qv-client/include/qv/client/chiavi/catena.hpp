#pragma once
// A peer's account key chain as the client checks it: the chain served for an account against
// the log's key history and the head already seen, the walk from a known key to the current
// one, the head our own messages announce, a contact's announced head, the gate that spaces
// such checks out, and the per-peer memory of heads and lists.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/store/account/account.hpp"

namespace qv::client {

struct Engine;

// An account's history as the log tells it.
struct StoriaAccount {
  // The log entries' keys, in log order.
  std::vector<Key32> log_keys;
  // The chain's acts as served, in order.
  std::vector<protocol::AttoCatena> atti;
};

// The chain accepted over a history: keys in the order the chain brought them, act hashes by
// number, the current key and, once an act exists, the whole identity.
using CatenaVerificata = protocol::StatoCatena;
using store::TestaCatena;
using protocol::TestaNelMessaggio;

// Rejections are plain texts: the caller picks the error or event that carries them.
using Rifiuto = std::string;

// None while the chain has no act.
std::optional<TestaCatena> chain_head(const CatenaVerificata& chain);

// now_ms: the time against which an act may not be dated ahead.
[[nodiscard]] std::expected<CatenaVerificata, Rifiuto> check_served_chain(const protocol::IdentityAddress& address,
                                                            const std::optional<TestaCatena>& known_head,
                                                            const StoriaAccount& history, std::uint64_t now_ms);

enum class PosizioneDellaChiave { Current, Earlier, DeviceKey };

[[nodiscard]] std::expected<PosizioneDellaChiave, Rifiuto> locate_known_key(const protocol::IdentityAddress& address,
                                                              const Key32& known_key,
                                                              const protocol::SignedDeviceList* device_list,
                                                              const CatenaVerificata& chain);

// A chain of its arming act alone is never announced; an announcement stops 30 days after
// the last act.
std::optional<TestaNelMessaggio> own_chain_head_for_messages(std::span<const protocol::AttoCatena> acts,
                                                             std::uint64_t now_ms);

enum class ConfrontoDellaTesta { Matches, Shorter, Differs };
struct TestaConfrontata {
  ConfrontoDellaTesta esito;
  CatenaVerificata chain;
};

[[nodiscard]] std::expected<TestaConfrontata, Rifiuto> check_chain_against_message_head(
    const protocol::IdentityAddress& address, const std::optional<TestaCatena>& stored_head,
    const TestaNelMessaggio& announced, const StoriaAccount& history, std::uint64_t now_ms);

// The last time each key passed; one per engine, never stored.
using CancelloDellaCatena = std::map<Bytes, std::uint64_t>;
inline constexpr std::uint64_t kFinestraDelCancelloMs = 600'000;
inline constexpr std::size_t kVociDelCancello = 1024;

// True when the key may be looked at now; the pass is recorded.
bool chain_check_gate(CancelloDellaCatena& gate, ByteView key, std::uint64_t now_ms);

struct MemoriaDellaCatena {
  std::optional<store::TestaCatenaSalvata> head;
  // A stored list that does not read counts as none.
  std::optional<protocol::SignedDeviceList> device_list;
};

[[nodiscard]] std::expected<MemoriaDellaCatena, ClientError> load_peer_chain_memory(Engine& engine,
                                                                     const protocol::IdentityAddress& address);
// A chain without acts writes nothing; a stored head is never moved backwards.
[[nodiscard]] std::expected<void, ClientError> record_peer_chain_head(Engine& engine, const protocol::IdentityAddress& address,
                                                        const CatenaVerificata& chain);

// The stored head as the chain checks take it.
std::optional<TestaCatena> head_of(const MemoriaDellaCatena& memory);

}  // namespace qv::client
