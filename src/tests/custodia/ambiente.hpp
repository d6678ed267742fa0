#pragma once
// A data folder with the TPM and DPAPI stand-ins beside it and a virtual clock: one PC.

#include <memory>
#include <optional>

#include "custodia/apertura.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {

// The store as the client opens it, with an engine's answers the tests choose.
class ClientDiProva final : public Client {
 public:
  ClientDiProva(std::shared_ptr<Client> magazzino, std::shared_ptr<std::optional<std::uint64_t>> staccato)
      : magazzino_(std::move(magazzino)), staccato_(std::move(staccato)) {}
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return *staccato_; }
  [[nodiscard]] std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override {
    ++epoche;
    if (epoca_rotta) return std::unexpected(guaio_from_text("l'epoca non si scrive"));
    return epoche;
  }
  // How many new code epochs were asked for; the next ones fail while `epoca_rotta`.
  std::uint64_t epoche = 0;
  bool epoca_rotta = false;
  [[nodiscard]] std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    return magazzino_->chat_hidden_or_locked(peer);
  }
  [[nodiscard]] std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    return magazzino_->groups_list();
  }
  [[nodiscard]] std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(
      std::string_view group_id, std::optional<CursoreDiGruppo> cursore, std::uint32_t limite) override {
    return magazzino_->group_messages_page(group_id, cursore, limite);
  }

 private:
  std::shared_ptr<Client> magazzino_;
  std::shared_ptr<std::optional<std::uint64_t>> staccato_;
};

struct Ambiente {
  Cartella cartella;
  Percorsi percorsi = Percorsi::data_folder_layout(cartella.path() / "dati");
  // Outside the data folder: a copy of the folder goes to another PC without them.
  std::shared_ptr<TpmSostituto> tpm = std::make_shared<TpmSostituto>(cartella.path());
  std::shared_ptr<DpapiSostituto> dpapi = std::make_shared<DpapiSostituto>(cartella.path());
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  std::shared_ptr<std::optional<std::uint64_t>> staccato = std::make_shared<std::optional<std::uint64_t>>();
  ConfigurazioneNucleo configurazione{"https://servizio.prova", "", "", "", 0};

  Ambiente() { std::filesystem::create_directories(percorsi.cartella); }

  Piattaforma piattaforma() {
    Piattaforma p;
    p.tpm = tpm;
    p.dpapi = dpapi;
    p.orologio = orologio;
    p.apri_client = [staccato = staccato](ConfigurazioneClient c) -> std::expected<std::shared_ptr<Client>, Guaio> {
      auto magazzino = open_client(std::move(c));
      if (!magazzino) return std::unexpected(magazzino.error());
      return std::make_shared<ClientDiProva>(std::move(*magazzino), staccato);
    };
    p.dormi = [orologio = orologio](esecuzione::Durata d) { orologio->avanza(d); };
    return p;
  }

  std::shared_ptr<Nucleo> avvia() { return open_archive_at_start(percorsi, configurazione, piattaforma()); }
  // A core over the same folder that opens nothing, for looking at the custody from outside.
  std::shared_ptr<Nucleo> spento() { return std::make_shared<Nucleo>(percorsi, configurazione, piattaforma()); }

  std::string registro() const { return read_text(percorsi.registro); }
  std::vector<std::string> chiavi_nel_tpm() { return *tpm->elenca_chiavi(); }
};

inline std::string testo_del_guaio(const Nucleo& nucleo) {
  auto client = nucleo.nucleo_client();
  return client ? "aperto" : client.error().error;
}

inline bool contiene(const std::string& testo, std::string_view parte) { return testo.find(parte) != std::string::npos; }

}  // namespace qv::desktop::test
