#pragma once
// The updater's world in tests: an installer that records what it was given, the log's lines,
// and the maker's key.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aggiornamento/aggiornamento.hpp"
#include "aggiornamento/impostazioni.hpp"
#include "firme.hpp"
#include "sistema/installatore.hpp"

namespace qv::desktop::test {

class InstallatoreDiProva final : public Installatore {
 public:
  bool spegnimento = false;
  std::optional<std::string> guasto;
  std::vector<std::pair<std::string, Bytes>> avviati;

  bool shutting_down() override { return spegnimento; }
  [[nodiscard]] std::expected<void, std::string> start_installer(std::string_view nome, ByteView installatore) override {
    avviati.emplace_back(std::string(nome), Bytes(installatore.begin(), installatore.end()));
    if (guasto) return std::unexpected(*guasto);
    return {};
  }
};

class Righe {
 public:
  void scrivi(std::string_view riga) {
    std::lock_guard l(m_);
    righe_.emplace_back(riga);
  }
  std::vector<std::string> tutte() const {
    std::lock_guard l(m_);
    return righe_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> righe_;
};

// The settings and the services, but for the HTTPS client and the executor.
struct Aggiornabile {
  ChiaveDelProduttore produttore;
  Cartella cartella;
  std::shared_ptr<AggiornamentoPronto> pronto = AggiornamentoPronto::for_data_folder(cartella.path());
  std::shared_ptr<InstallatoreDiProva> installatore = std::make_shared<InstallatoreDiProva>();
  std::shared_ptr<Righe> righe = std::make_shared<Righe>();

  ServiziAggiornamenti servizi_per(std::string host) {
    ServiziAggiornamenti s;
    s.impostazioni = updater_settings(produttore.pubkey(), host);
    s.host = std::move(host);
    s.installatore = installatore;
    s.registra = [r = righe](std::string_view riga) { r->scrivi(riga); };
    return s;
  }
};

}  // namespace qv::desktop::test
