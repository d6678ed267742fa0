#pragma once
// The account key chain: signed acts, each naming the one before by hash, that arm the
// account with a reserve key, rotate the account key or renew the reserve.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

enum class SpecieAtto : std::uint8_t { Armamento = 1, Rotazione = 2, Rinnovo = 3, RinnovoSenzaFoglio = 4 };

struct AttoCatena {
  IdentityAddress address;
  std::uint64_t numero = 0;
  // Lower-case hex of the head hash before this act, as stored.
  std::string precedente;
  // A SpecieAtto value; anything else is refused when applied.
  std::uint8_t specie = 0;
  IdentityPublic chiave;
  Key32 riserva{};
  std::uint64_t at_ms = 0;
  std::optional<Sig64> firma_chiave_prima;
  std::optional<Sig64> firma_riserva_prima;
  Sig64 firma_chiave{};
  Sig64 firma_riserva{};

  bool operator==(const AttoCatena&) const = default;
};

struct RinnovoInAttesa {
  Key32 riserva;
  std::uint64_t da_ms = 0;

  bool operator==(const RinnovoInAttesa&) const = default;
};

struct StatoCatena {
  IdentityAddress address;
  std::uint64_t count = 0;
  Digest32 head{};
  std::uint64_t last_ms = 0;
  Key32 current_key{};
  bool armed = false;
  Key32 reserve{};
  std::optional<RinnovoInAttesa> pending;
  std::vector<Key32> key_history;
  std::vector<Key32> used_keys;
  std::vector<Digest32> act_hashes;
  std::optional<IdentityPublic> last_identity;

  bool operator==(const StatoCatena&) const = default;
};

inline constexpr std::size_t kMaxAttiCatena = 64;
// How far an act may be dated past the trusted time of the check.
inline constexpr std::uint64_t kAnticipoAmmessoMs = 5 * 60 * 1000;

Bytes catena_act_body(const AttoCatena& act);
Digest32 catena_act_hash(const AttoCatena& act);
Bytes catena_firma_transcript(std::uint8_t role, ByteView body);

// Signs with the keys given; checks nothing.
AttoCatena make_chain_act(const IdentityAddress& address, std::uint64_t numero, const Digest32& previous_head,
                          SpecieAtto specie, const IdentityPublic& chiave, std::uint64_t at_ms,
                          const SecretKey32* key_before, const SecretKey32* reserve_before,
                          const SecretKey32& act_key, const SecretKey32& new_reserve);

StatoCatena catena_partenza(const IdentityAddress& address, const Key32& first_key);
// now_ms: the trusted (server-corrected) time. The state is unchanged on failure.
[[nodiscard]] std::expected<void, ProtocolError> apply_chain_act(StatoCatena& state, const AttoCatena& act, std::uint64_t now_ms);
[[nodiscard]] std::expected<StatoCatena, ProtocolError> verify_account_chain(const IdentityAddress& address, const Key32& first_key,
                                                               std::span<const AttoCatena> acts, std::uint64_t now_ms);
// history: the account keys in the transparency log, in log order.
[[nodiscard]] std::expected<StatoCatena, ProtocolError> check_chain_against_registry(const IdentityAddress& address,
                                                                       std::span<const Key32> history,
                                                                       std::span<const AttoCatena> acts,
                                                                       std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ProtocolError> verify_act_signature(const Key32& key, std::uint8_t role, ByteView body,
                                                        const std::optional<Sig64>& signature,
                                                        std::string_view when_absent);

}  // namespace qv::protocol

// The JSON form of an act of the account key chain.
namespace qv::protocol::json {

template <>
struct Record<AttoCatena> {
  static constexpr std::string_view expecting = "struct AttoCatena";
  static constexpr auto fields = Fields{
      field("address", &AttoCatena::address),
      field("numero", &AttoCatena::numero),
      field("precedente", &AttoCatena::precedente),
      field("specie", &AttoCatena::specie),
      field("chiave", &AttoCatena::chiave),
      field("riserva", &AttoCatena::riserva),
      field("at_ms", &AttoCatena::at_ms),
      field("firma_chiave_prima", &AttoCatena::firma_chiave_prima, defaulted, omit_empty),
      field("firma_riserva_prima", &AttoCatena::firma_riserva_prima, defaulted, omit_empty),
      field("firma_chiave", &AttoCatena::firma_chiave),
      field("firma_riserva", &AttoCatena::firma_riserva),
  };
};

}  // namespace qv::protocol::json
