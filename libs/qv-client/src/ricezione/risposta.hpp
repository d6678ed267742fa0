#pragma once
// The responder's side of a new session: the prekey secrets an initial message names, the key
// agreement, the session record and the prekeys used up. What reads or writes the store runs
// inside the caller's transaction, so that a later failure there gives the prekeys back; the
// agreement itself needs no store.

#include <expected>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// The secrets of the prekeys an initial message names, each of its size.
struct SegretiIniziali {
  SecretKey32 signed_prekey;
  std::optional<SecretKey32> one_time_prekey;
  SecretBytes kem_prekey;
};
[[nodiscard]] std::expected<SegretiIniziali, ClientError> read_initial_prekeys(store::Store& store,
                                                                              const protocol::InitialMessage& initial);

// The session the message opens on those secrets. The write that stores the session uses the
// prekeys up (`use_initial_prekeys`).
[[nodiscard]] std::expected<protocol::OneToOneSession, ClientError> respond_to_initial_message(
    const SegretiIniziali& secrets, const protocol::IdentityAddress& own_address, const store::Identity& own,
    const protocol::InitialMessage& initial);

// The responder's whole side inside the caller's transaction: the session the message opens on
// the secrets it names, and those prekeys then used up.
[[nodiscard]] std::expected<protocol::OneToOneSession, ClientError> accept_initial_message(
    store::Store& store, const protocol::IdentityAddress& own_address, const store::Identity& own,
    const protocol::InitialMessage& initial);

// The one-time and KEM prekeys the message names, deleted; a last-resort KEM prekey stays.
[[nodiscard]] std::expected<void, ClientError> use_initial_prekeys(store::Store& store,
                                                                   const protocol::InitialMessage& initial);

// Whether every secret the message names is still here, of its size; any failure gives false.
bool initial_prekeys_present(store::Store& store, const protocol::InitialMessage& initial);

}  // namespace qv::client
