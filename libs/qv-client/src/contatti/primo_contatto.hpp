#pragma once
// The account's first-contact state, one record under "primo-contatto", always loaded, changed
// and saved whole by a caller that holds the engine's store mutex.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kMetaPrimoContatto = "primo-contatto";
// Where a stored record that no longer reads is kept, so that the next save does not lose it.
inline constexpr std::string_view kMetaPrimoContattoIlleggibile = "primo-contatto-illeggibile";

[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> parse_primo_contatto(ByteView text);
// Marks the group door for renewal; never fails.
void primo_contatto_after_sever(Engine& engine);
// Where receiving and group messages need the record readable; the caller holds the store mutex.
[[nodiscard]] std::expected<void, ClientError> primo_contatto_incoming_check(store::Store& store);
[[nodiscard]] std::expected<void, ClientError> primo_contatto_group_message_check(store::Store& store);
// The key we present at the peer's door: the same for the same peer and door, made and saved
// the first time.
[[nodiscard]] std::expected<Key32, ClientError> outgoing_door_key(Engine& engine, const protocol::IdentityAddress& peer,
                                                    const Key32& door_key);
void note_server_senza_porte(store::Store& store, bool value);
// The engine's recurring round: the record must still read; it writes and sends nothing.
[[nodiscard]] std::expected<void, ClientError> primo_contatto_upkeep(Engine& engine);
// The round as the session's tasks run it, after each backlog and in the background task: a
// failure is only logged, the next round is their next turn.
void run_primo_contatto_upkeep(Engine& engine);
// Between two rounds of the background task: 50 minutes and less than 20 more.
esecuzione::Durata primo_contatto_upkeep_pause(RandomSource& rng);
// The background task of the session `generation`: a pause, then a round, until that session ends.
[[nodiscard]] boost::asio::awaitable<void> primo_contatto_upkeep_task(std::shared_ptr<Engine> engine,
                                                                      std::uint64_t generation);

}  // namespace qv::client
