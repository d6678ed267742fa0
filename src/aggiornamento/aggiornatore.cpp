/*
 * Fetches the manifest and the installer with a size limit on each body, and gives out downloaded
 * installer bytes only once their minisign signature holds. Both downloads go through `get`, which
 * turns transport errors and unexpected statuses into text. `install` makes no check of its own,
 * so its caller must have verified the same bytes first.
 */
#include "aggiornamento/aggiornatore.hpp"

#include <fmt/format.h>

#include "aggiornamento/versione.hpp"
#include "lib/versione_del_programma.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "sistema/installatore.hpp"

namespace qv::desktop {
namespace {

constexpr std::uint64_t kManifestoMassimo = 1u << 20;
// The whole installer is held in memory until exit.
constexpr std::uint64_t kInstallatoreMassimo = 512u << 20;

}  // namespace

// The version goes in exactly as the manifest writes it: 1.2.0 gives a name ending in
// "_1.2.0_x64-setup.exe". The update cycle compares this name with the signed one, and `install`
// uses it too, so both must keep coming from here.
std::string expected_installer_name(std::string_view versione) {
  return fmt::format("Morvane_{}_{}{}", versione, "x64", "-setup.exe");
}

Aggiornatore::Aggiornatore(ChiaveMinisign chiave, std::string manifesto, std::shared_ptr<trasporto::ClienteHttp> http)
    : chiave_(chiave), manifesto_(std::move(manifesto)), http_(std::move(http)) {}

std::expected<Aggiornatore, std::string> Aggiornatore::build(const ImpostazioniAccettate& impostazioni,
                                                             std::shared_ptr<trasporto::ClienteHttp> http) {
  auto chiave = read_minisign_key(impostazioni.pubkey);
  if (!chiave) return std::unexpected(chiave.error());
  return Aggiornatore(*chiave, impostazioni.manifesto, std::move(http));
}

// `url` is taken by value so that it lives in the coroutine's own frame. Without a call to
// `set_timeout`, `limite_` is empty and the request carries no limit from here.
boost::asio::awaitable<std::expected<Bytes, std::string>> Aggiornatore::get(std::string url, std::uint64_t massimo) {
  trasporto::NativeRequest richiesta;
  richiesta.url = std::move(url);
  richiesta.timeout = limite_;
  richiesta.max_body = massimo;
  auto risposta = co_await http_->native_request(std::move(richiesta));
  if (!risposta) co_return std::unexpected(risposta.error().text());
  // Other success codes fail as well: a 206 with part of the file is not taken for the whole.
  if (risposta->status != 200) co_return std::unexpected(fmt::format("il sito risponde {}", risposta->status));
  co_return std::move(risposta->body);
}

boost::asio::awaitable<std::expected<std::optional<Aggiornamento>, std::string>> Aggiornatore::check() {
  auto corpo = co_await get(manifesto_, kManifestoMassimo);
  if (!corpo) co_return std::unexpected(std::move(corpo).error());
  co_return offered_update(as_text(*corpo), kVersioneDelProgramma);
}

// `a` is held by reference across the download, so the caller must keep it, and this object, alive
// until the result is in.
boost::asio::awaitable<std::expected<Bytes, std::string>> Aggiornatore::download_and_verify(const Aggiornamento& a) {
  auto corpo = co_await get(a.url, kInstallatoreMassimo);
  if (!corpo) co_return std::unexpected(std::move(corpo).error());
  if (auto ok = verify(a, *corpo); !ok) co_return std::unexpected(std::move(ok).error());
  co_return std::move(*corpo);
}

std::expected<void, std::string> Aggiornatore::verify(const Aggiornamento& a, ByteView installatore) const {
  return verify_minisign(chiave_, installatore, a.firma);
}

std::expected<void, std::string> Aggiornatore::install(const Aggiornamento& a, ByteView installatore,
                                                       Installatore& installatori) {
  return installatori.start_installer(expected_installer_name(a.versione), installatore);
}

}  // namespace qv::desktop
