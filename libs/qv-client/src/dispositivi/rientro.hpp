#pragma once
// Re-entry into the account under a fresh identity: the pending record written durably before
// anything is sent, the request, its finish, and the resumption at every session start.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dispositivi/custodi.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/in_sospeso.hpp"
#include "qv/protocol/fiducia/iscrizioni.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::store {
class Store;
}

namespace qv::client {

struct Engine;

struct [[nodiscard]] EsitoDelRientro {
  enum class Tipo : std::uint8_t { AspettaLAuditor, Fatto, Ruotato, NonTitolare, ServerDiPrima, AccountAssente, CatenaSpenta };
  Tipo tipo = Tipo::Fatto;
  // AspettaLAuditor only.
  std::optional<std::uint64_t> fino_ms;

  // The number the callers compare: 0 and 1 for AspettaLAuditor without and with a time.
  std::uint8_t codice() const;
  std::string_view nome() const;
  bool operator==(const EsitoDelRientro&) const = default;
};

struct MaterialeDelRientro {
  // 0: proven by the recovery material; any other: by this device's present identity.
  std::uint64_t proof_kind = 2;
  std::optional<ChiaveEd25519> riserva;
  SecretString pin;
  std::vector<protocol::BuonoCustode> buoni_attuali;
  std::vector<Uuid> revocati;
  std::uint8_t assetto_attuale = 0;
  std::optional<protocol::BuonoCustode> buono_di_recupero;
  std::optional<ChiaveEd25519> chiave_di_recupero;
};

// A rotation of the account key made ready for the re-entry: the chain that confirmed the
// sheet's keys, the new key, and its enrolments at the custodians with the PIN key they gave.
struct RotazionePronta {
  protocol::StatoCatena catena;
  std::vector<protocol::AttoCatena> atti;
  std::string tentativo;
  std::uint8_t assetto = 0;
  std::vector<protocol::Iscrizione> nuove;
  SecretKey32 chiave_pin;
  std::vector<protocol::Iscrizione> vecchie;
  protocol::IdentityKeyPair account_nuovo;
};

struct CustodiDelRientro {
  std::vector<protocol::Iscrizione> nuove;
  std::vector<protocol::Iscrizione> vecchie;
};

// The private half of a prepared re-entry, as the pending record keeps it.
struct ChiaviDelRientro {
  protocol::IdentityKeyPair identita;
  SecretKey32 firmata;
  crypto::mlkem::SecretKey ultima;
  std::optional<protocol::IdentityKeyPair> account_nuovo;
  // A rotation's only.
  std::optional<CustodiDelRientro> custodi;
  std::optional<protocol::TestaCatena> testa;
  std::optional<std::vector<protocol::AttoCatena>> atti;
};

struct RientroPronto {
  protocol::RientroRequest richiesta;
  ChiaviDelRientro chiavi;
};

// Stores the pending record durably before returning. The rotation is made only with the
// sheet's proof and its reserve key.
[[nodiscard]] std::expected<RientroPronto, ClientError> prepare_rientro(Engine& engine, const protocol::IdentityKeyPair& account,
                                                          const protocol::SignedDeviceList& current,
                                                          const MaterialeDelRientro& materiale,
                                                          const RotazionePronta* rotazione, bool pubblica_accesso);
[[nodiscard]] std::expected<ChiaviDelRientro, ClientError> decode_pending_rientro(const protocol::InSospeso& pending);
std::optional<ChiaveEd25519> decode_rientro_session_key(const protocol::InSospeso& pending);
// Gives the pending record up, leaving the mark that empties the store when it was made with
// the recovery sheet.
[[nodiscard]] std::expected<void, ClientError> abandon_pending_rientro(Engine& engine);

[[nodiscard]] boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> post_rientro(
    Engine& engine, const protocol::RientroRequest& richiesta, const ChiaviDelRientro& chiavi,
    const protocol::IdentityKeyPair& account, bool pubblica_accesso);
// Whether the service already holds the submitted list; an error only when that is unknown.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> rientro_landed(
    Engine& engine, const protocol::RientroRequest& richiesta);
// Past the installation of the new identity every step is best effort: the re-entry is done.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> finish_rientro(
    Engine& engine, const protocol::RientroRequest& richiesta, const ChiaviDelRientro& chiavi,
    const protocol::IdentityKeyPair& account, bool pubblica_accesso);

[[nodiscard]] boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> rientro_with_custodians(
    Engine& engine, const MaterialeDelRientro& materiale, bool pubblica_accesso);
// Counted as a running re-entry while it runs.
[[nodiscard]] boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> run_rientro_scoped(
    Engine& engine, const MaterialeDelRientro& materiale, bool pubblica_accesso);

// Always an error: what the user is told after the store was (or could not be) emptied.
ClientError wipe_after_refused_rientro(Engine& engine, const ClientError& reason);

}  // namespace qv::client
