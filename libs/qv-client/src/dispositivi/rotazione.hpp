#pragma once
// The account-key rotation of a re-entry with the recovery sheet: made ready only when the
// account chain confirms the sheet's keys (the new key's reset keys announced to the service,
// enrolled at the custodians, the PIN evaluated there), signed into the re-entry as a chain act
// with the new key's deposit, and, once the service took it, recorded with the old enrolments
// withdrawn.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "dispositivi/rientro.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/trasporto/api/risposte.hpp"

namespace qv::client {

// A refusal whose `codice` begins "catena_": the account chain's say on a rotation.
struct RifiutoDellaCatena {
  std::string codice;
  std::string error;
  std::optional<std::uint64_t> fino_ms;
};
std::optional<RifiutoDellaCatena> chain_refusal(const trasporto::NativeResponse& reply);
[[nodiscard]] std::expected<EsitoDelRientro, ClientError> refusal_outcome(const RifiutoDellaCatena& refusal);

// None: the chain does not confirm the sheet's keys, or the service has the chain switched off;
// the re-entry then goes on without rotation.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<RotazionePronta>, ClientError>> prepare_rotation(
    Engine& engine, const store::Identity& identity, const protocol::IdentityKeyPair& account,
    const MaterialeDelRientro& materiale);

struct RotazioneFirmata {
  protocol::RotazioneDelRientro rotazione;
  protocol::TestaCatena testa;
  std::vector<protocol::AttoCatena> atti;
  // The seed of the new reserve key that the act names.
  SecretKey32 riserva_nuova;
};
[[nodiscard]] std::expected<RotazioneFirmata, ClientError> sign_rotation(Engine& engine, const store::Identity& identity,
                                                           const protocol::IdentityKeyPair& account,
                                                           const ChiaveEd25519& riserva, const RotazionePronta& pronta,
                                                           const Uuid& device, std::uint64_t now_ms);

// Whether the chain shows our rotation act at its place, with the act's new key current.
bool chain_shows_rotation(const protocol::StatoCatena& chain, const protocol::AttoCatena& act);

// After the new identity is installed; every failure is logged, none is returned.
[[nodiscard]] boost::asio::awaitable<void> settle_rotated_rientro(Engine& engine,
                                                                  const protocol::RientroRequest& richiesta,
                                                                  const ChiaviDelRientro& chiavi,
                                                                  const protocol::IdentityKeyPair& account_before);

}  // namespace qv::client
