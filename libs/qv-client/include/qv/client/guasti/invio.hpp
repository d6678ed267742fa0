#pragma once
// A queued report leaves only as an envelope: its JSON padded with spaces and sealed with age to
// the maker's X25519 recipient, exactly 8,192, 16,384 or 32,768 bytes, posted to /v2/guasti.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/servizio/rapporto.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::client::guasti {

inline constexpr std::string_view kPercorsoDeiGuasti = "/v2/guasti";
inline constexpr esecuzione::Durata kLimiteDellInvio = std::chrono::seconds(30);
inline constexpr esecuzione::Durata kLimiteDellaConnessione = std::chrono::seconds(12);

// What a pass needs of the platform: a new HTTP client for each upload, and the clock that
// bounds the requests.
struct Spedizione {
  std::function<std::expected<std::shared_ptr<trasporto::ClienteHttp>, std::string>()> nuovo_client;
  std::shared_ptr<esecuzione::Orologio> orologio;
};

enum class EsitoDellInvio : std::uint8_t { Accettato, Rifiutato, TroppeRichieste, ErroreDelServizio, Irraggiungibile };

struct EsitoDelGiro {
  std::uint32_t inviati = 0;
  std::uint32_t scartati = 0;
  bool fermato = false;

  bool operator==(const EsitoDelGiro&) const = default;
};

// The JSON writer's text, "rapporto troppo grande" or "la busta non e' della taglia attesa".
[[nodiscard]] std::expected<Bytes, std::string> pad_and_seal_report(const protocol::Rapporto& rapporto,
                                                                    const Key32& destinatario);
// The base address without its trailing "/", then /v2/guasti.
std::string upload_address(std::string_view indirizzo_di_base);

[[nodiscard]] boost::asio::awaitable<EsitoDellInvio> post_report(const Spedizione& spedizione, std::string indirizzo,
                                                                Bytes busta);
// The queued reports, each while reports are allowed. What lies in `segnalazioni` goes unsent.
[[nodiscard]] boost::asio::awaitable<EsitoDelGiro> sending_pass(const Spedizione& spedizione,
                                                               std::filesystem::path cartella,
                                                               std::string indirizzo_di_base, Key32 destinatario);

}  // namespace qv::client::guasti
