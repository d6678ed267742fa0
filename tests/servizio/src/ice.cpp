// The ICE servers: a STUN address for anyone, TURN credentials for a device that signs the
// current time. The credentials are the TURN REST ones: the user name "<expiry>:<aci>" and, as
// the password, the base64 HMAC-SHA1 of that name under the secret the TURN server holds.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "comune.hpp"
#include "qv/crypto/base64.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {
namespace {

constexpr std::uint64_t kScartoAmmesso_s = 300;
constexpr std::uint64_t kDurata_s = 86400;
// Where no TURN server runs, the answers name this address, made under this secret.
constexpr std::uint16_t kPortaSenzaServer = 3478;
constexpr std::string_view kSegretoSenzaServer = "nessun-server";

struct GettoneIce {
  Sig64 firma{};
  Uuid aci;
  Uuid device;
  std::uint64_t unix_seconds = 0;
};

// The header is the ACI, the device id, the seconds and the signature in hex, dot-separated.
std::optional<GettoneIce> leggi_gettone(std::string_view testo) {
  std::vector<std::string_view> parti;
  for (std::size_t da = 0;;) {
    const std::size_t punto = testo.find('.', da);
    parti.push_back(testo.substr(da, punto - da));
    if (punto == std::string_view::npos) break;
    da = punto + 1;
  }
  if (parti.size() != 4) return std::nullopt;
  auto aci = Uuid::parse(parti[0]);
  auto device = Uuid::parse(parti[1]);
  std::uint64_t secondi = 0;
  const auto [fine, errore] = std::from_chars(parti[2].data(), parti[2].data() + parti[2].size(), secondi);
  auto firma = from_hex_fixed<64>(parti[3]);
  if (!firma || !aci || !device || errore != std::errc{} || fine != parti[2].data() + parti[2].size()) {
    return std::nullopt;
  }
  return GettoneIce{*firma, *aci, *device, secondi};
}

const AccountServito* account_dell_aci(const Dati& d, const Uuid& aci) {
  for (const auto& [indirizzo, account] : d.account) {
    if (indirizzo.aci == aci) return &account;
  }
  return nullptr;
}

std::string turn_password(std::string_view segreto, std::string_view utente) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int n = 0;
  HMAC(EVP_sha1(), segreto.data(), static_cast<int>(segreto.size()),
       reinterpret_cast<const unsigned char*>(utente.data()), utente.size(), mac.data(), &n);
  // Padded, as TURN servers write the password they derive.
  return base64_encode(ByteView(mac.data(), n), Base64Rules{.padded = true});
}

}  // namespace

Risposta configurazione_ice(const Dati& d, const Richiesta& r, const Controlli& c) {
  const std::uint64_t ora_s = d.ora() / 1000;
  const auto& turn = d.imp.turn;
  const std::uint16_t porta = turn ? turn->porta : kPortaSenzaServer;
  protocol::ConfigurazioneIce out{{fmt::format("stun:127.0.0.1:{}", porta)}, std::nullopt, std::nullopt,
                                  ora_s + c.durata_ice().value_or(kDurata_s)};
  const auto intestazione = r.intestazione("x-qv-ice");
  if (!intestazione) return come_json(out);
  const auto gettone = leggi_gettone(*intestazione);
  if (!gettone) return rifiuto(400, "richiesta_illeggibile", "gettone ICE illeggibile");
  const AccountServito* account = account_dell_aci(d, gettone->aci);
  if (!account) return account_sconosciuto();
  const protocol::DeviceEntry* dispositivo = dispositivo_attivo(*account, gettone->device);
  const Bytes testo = protocol::ice_transcript(gettone->aci, gettone->device, gettone->unix_seconds);
  if (!dispositivo || !firma_valida(dispositivo->identity.verifying, testo, gettone->firma)) return firma_non_valida();
  const std::uint64_t scarto = ora_s > gettone->unix_seconds ? ora_s - gettone->unix_seconds : gettone->unix_seconds - ora_s;
  if (scarto > kScartoAmmesso_s) return rifiuto(401, "gettone_scaduto", "gettone ICE fuori tempo");
  // GCC 12 -O2 falsely reports this string's move into the vector out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  out.urls.push_back(turn ? fmt::format("turn:127.0.0.1:{}?transport=udp", porta) : "turn:127.0.0.1:3478");
#pragma GCC diagnostic pop
  out.username = std::to_string(out.expires_at_s) + ":" + gettone->aci.text();
  const std::string segreto = turn ? turn->segreto : std::string(kSegretoSenzaServer);
  out.credential = turn_password(c.credenziale_ice_guasta() ? segreto + "-guasto" : segreto, *out.username);
  return come_json(out);
}

}  // namespace qv::servizio
