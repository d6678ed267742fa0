#pragma once
// The signed-update plugin: reads the maker's manifest, downloads the installer and checks its
// minisign signature against the maker's key, checks it again, and hands it to the installer.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "aggiornamento/impostazioni.hpp"
#include "aggiornamento/manifesto.hpp"
#include "aggiornamento/minisign.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::trasporto {
class ClienteHttp;
}

namespace qv::desktop {

class Installatore;

// The installer's name for a version: "Morvane_", the version, "_x64-setup.exe".
std::string expected_installer_name(std::string_view versione);

class Aggiornatore {
 public:
  // Failure: "chiave pubblica illeggibile".
  [[nodiscard]] static std::expected<Aggiornatore, std::string> build(const ImpostazioniAccettate& impostazioni,
                                                                     std::shared_ptr<trasporto::ClienteHttp> http);

  // Bounds each request, connecting and reading included.
  void set_timeout(esecuzione::Durata limite) { limite_ = limite; }

  // The update the manifest offers over this program's version, or none.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::optional<Aggiornamento>, std::string>> check();
  // The installer, once its signature holds.
  [[nodiscard]] boost::asio::awaitable<std::expected<Bytes, std::string>> download_and_verify(const Aggiornamento& a);
  [[nodiscard]] std::expected<void, std::string> verify(const Aggiornamento& a, ByteView installatore) const;
  [[nodiscard]] static std::expected<void, std::string> install(const Aggiornamento& a, ByteView installatore,
                                                                Installatore& installatori);

 private:
  Aggiornatore(ChiaveMinisign chiave, std::string manifesto, std::shared_ptr<trasporto::ClienteHttp> http);
  [[nodiscard]] boost::asio::awaitable<std::expected<Bytes, std::string>> get(std::string url, std::uint64_t massimo);

  ChiaveMinisign chiave_;
  std::string manifesto_;
  std::shared_ptr<trasporto::ClienteHttp> http_;
  std::optional<esecuzione::Durata> limite_;
};

}  // namespace qv::desktop
