#pragma once
// The proximity-key records, read and written whole under the caller's store lock: ours
// ("consegna-diretta-mia") and what we know of each contact ("consegna-diretta-contatti"). A
// record that does not read is the default one.

#include <cstdint>
#include <expected>
#include <optional>

#include "qv/crypto/random.hpp"
#include "qv/protocol/registri/consegna_diretta.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr std::uint64_t kPrecedenteNostra = 3'600'000;
inline constexpr std::uint64_t kPrecedenteDelContatto = 300'000;
inline constexpr std::uint64_t kGiornoDiVicinanza = 86'400'000;
// A key of ours older than this is replaced; a sibling's no older than this may replace ours.
inline constexpr std::uint64_t kEtaMassimaDellaChiave = 2'592'000'000;

protocol::Mia mia_get(store::Store& store);
[[nodiscard]] store::Result<void> mia_put(store::Store& store, const protocol::Mia& mia);
protocol::DeiContatti dei_contatti_get(store::Store& store);
[[nodiscard]] store::Result<void> dei_contatti_put(store::Store& store, const protocol::DeiContatti& contatti);

// Our key, made when none is held yet or ours is dated ahead (own_key_dated_ahead); the record is
// written only then.
[[nodiscard]] store::Result<protocol::ChiaveDiVicinanza> current_own_key(store::Store& store, RandomSource& random,
                                                                        std::uint64_t now_ms);
// A new key, the peer (when given) excluded from it; the old one stays accepted for an hour.
void rotate_own_key(protocol::Mia& mia, const std::optional<std::string>& peer, RandomSource& random,
                    std::uint64_t now_ms);
// Another device of the account told its key: the devices settle on one key covering every
// exclusion either of them knows. True when the record is to be written.
bool take_sibling_view(protocol::Mia& mia, const protocol::ChiaveDiVicinanza& vista, const std::string& device,
                       RandomSource& random, std::uint64_t now_ms);
// Our current key is past its age and is to be rotated.
bool own_key_too_old(const protocol::Mia& mia, std::uint64_t now_ms);
// Our current key is dated further ahead of now than the peers take a key (take_contact_key), as
// one made while the clock ran ahead: it counts as none, and is to be rotated.
bool own_key_dated_ahead(const protocol::Mia& mia, std::uint64_t now_ms);
// True when the record changed.
bool readmit(protocol::Mia& mia, const std::string& peer, std::uint64_t at_ms);
// A contact's key as it came in a message: kept when newer than the one held and not from too
// far ahead; the one it replaces stays accepted five minutes. True when the record changed.
bool take_contact_key(protocol::DiUnContatto& contatto, const protocol::ChiaveDiVicinanza& vista, std::uint64_t now_ms);

}  // namespace qv::client
