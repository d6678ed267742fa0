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
// An unreadable record is copied aside and logged, and the state starts from the empty record,
// so that receiving and every other writer go on; the next save replaces it.
[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto(store::Store& store);
[[nodiscard]] std::expected<void, ClientError> save_primo_contatto(store::Store& store,
                                                     const protocol::primo_contatto::StatoPrimoContatto& stato);
// Marks the group door for renewal; never fails.
void primo_contatto_after_sever(Engine& engine);
// The same with the store already held, inside the caller's transaction.
[[nodiscard]] std::expected<void, ClientError> primo_contatto_after_sever(store::Store& store);

// A door the service took back is no longer owed: its last entry in "porte_da_ritirare" goes.
// Whether there was one.
bool settle_owed_door(protocol::primo_contatto::StatoPrimoContatto& stato, std::string_view digest);

// The current personal permission given to the recipient (an address text): not replaced, not a
// group's, the latest given; of two given at the same time the later in the list.
const protocol::primo_contatto::Dato* live_personal_permission(const protocol::primo_contatto::StatoPrimoContatto& stato,
                                                               std::string_view recipient);
// Where receiving and group messages need the record readable; the caller holds the store mutex.
[[nodiscard]] std::expected<void, ClientError> primo_contatto_incoming_check(store::Store& store);
[[nodiscard]] std::expected<void, ClientError> primo_contatto_group_message_check(store::Store& store);
// Once a link join is recorded: the peer's stored access key goes when it is one we made to
// knock at the peer's door.
[[nodiscard]] std::expected<void, ClientError> forget_door_access_keys(Engine& engine, const protocol::IdentityAddress& peer);
// The key we present at the peer's door: the same for the same peer and door, made and saved
// the first time.
[[nodiscard]] std::expected<Key32, ClientError> outgoing_door_key(Engine& engine, const protocol::IdentityAddress& peer,
                                                    const Key32& door_key);
// The invite's account looked up, knocking with that key at its door when a door key is given;
// nothing is asked of the service when the key cannot be made and saved.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account_through_door(
    std::uint64_t now_ms, Engine& engine, protocol::Invite invite, std::optional<Key32> door_key,
    std::uint8_t verification_mode);

[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto_locked(Engine& engine);
// An imported copy's state is taken only when this account has given no permission and has no
// door; its reservoir is then owed for removal and its received keys become access keys.
[[nodiscard]] std::expected<void, ClientError> adopt_imported_primo_contatto(store::Store& store, std::optional<std::string_view> copia,
                                                               std::uint64_t now_ms);
void note_server_senza_porte(store::Store& store, bool value);
// The receiving path stores an access key carried by a message only on a false answer.
bool primo_contatto_holds_access_key(store::Store& store);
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
