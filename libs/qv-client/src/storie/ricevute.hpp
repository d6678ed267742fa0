#pragma once
// Stories messages as they arrive, inside the delivery's transaction: a contact's story and its
// withdrawal, a contact's view of one of ours, and the copies our other devices send of our
// stories and of the ones we saw. Each answers whether the state changed; none makes a
// conversation row or an event.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/storie.hpp"
#include "storie/stato.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr std::size_t kTestoMassimoDellaStoria = 4096;
inline constexpr std::size_t kIdMassimoDellAllegato = 128;
inline constexpr std::uint64_t kAnticipoMassimoMs = 3'600'000;
inline constexpr std::size_t kStoriePerAutore = 64;
inline constexpr std::size_t kRitiriRicordati = 10'000;
inline constexpr std::size_t kVisteMassime = 4096;
inline constexpr std::size_t kVociLette = 512;

// Why a story was not kept, logged by name.
enum class MotivoScarto : std::uint8_t {
  NonReciproco,
  Spente,
  Scaduta,
  ScadenzaFuoriTetto,
  GiaRitirata,
  TipoSconosciuto,
  Doppione,
  DalFuturo,
  TroppeStorie,
};

[[nodiscard]] std::expected<bool, ClientError> receive_story_withdrawal(store::Store& store,
                                                                        const protocol::IdentityAddress& sender,
                                                                        const protocol::IdentityAddress& own,
                                                                        const protocol::MessageBody::StoriaRitirata& ritiro,
                                                                        std::uint64_t now);
[[nodiscard]] std::expected<bool, ClientError> receive_story_view(store::Store& store, const protocol::IdentityAddress& sender,
                                                                  const protocol::IdentityAddress& own,
                                                                  const protocol::MessageBody::StoriaVista& vista,
                                                                  std::uint64_t now);
// Only from our own address; the first 512 entries.
[[nodiscard]] std::expected<bool, ClientError> receive_own_stories_copy(store::Store& store,
                                                                        const protocol::IdentityAddress& sender,
                                                                        const protocol::IdentityAddress& own,
                                                                        std::span<const protocol::VoceStoriaPropria> voci,
                                                                        std::uint64_t now);
protocol::VoceStoriaPropria own_story_entry(const protocol::StoriaMia& storia);

// A blocked contact's stories go; nothing is written when it had none here.
[[nodiscard]] std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store& store,
                                                                               const protocol::IdentityAddress& peer,
                                                                               std::uint64_t now);

}  // namespace qv::client
