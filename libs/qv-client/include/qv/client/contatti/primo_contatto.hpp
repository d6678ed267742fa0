#pragma once
// The account's first-contact state, one record under "primo-contatto", always loaded, changed
// and saved whole by a caller that holds the engine's store mutex.

#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kMetaPrimoContatto = "primo-contatto";
// Where a stored record that no longer reads is kept, so that the next save does not lose it.
inline constexpr std::string_view kMetaPrimoContattoIlleggibile = "primo-contatto-illeggibile";

std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> parse_primo_contatto(ByteView text);
// An unreadable record is copied aside and logged, and the state starts from the empty record,
// so that receiving and every other writer go on; the next save replaces it.
std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto(store::Store& store);
std::expected<void, ClientError> save_primo_contatto(store::Store& store,
                                                     const protocol::primo_contatto::StatoPrimoContatto& stato);
// Marks the group door for renewal; never fails.
void primo_contatto_after_sever(Engine& engine);

}  // namespace qv::client
