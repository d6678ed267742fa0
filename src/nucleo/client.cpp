#include "nucleo/client.hpp"

#include "qv/client/client.hpp"
#include "qv/client/contatti/discrezione.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/sessione/ciclo.hpp"
#include "qv/client/sessione/passi.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::desktop {
namespace {

class ClientDelMotore final : public Client {
 public:
  explicit ClientDelMotore(qv::client::Client motore) : motore_(std::move(motore)) {}

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override {
    auto valore = qv::client::read_staccato(motore_);
    if (!valore) return std::unexpected(guaio_from_client_error(valore.error()));
    return *valore;
  }

  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override {
    return std::unexpected(guaio_from_text("il motore del client non rinnova ancora l'epoca del codice"));
  }

  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    auto discrezione = qv::client::chat_discrezione(motore_.engine(), peer);
    if (!discrezione) return std::unexpected(guaio_from_client_error(discrezione.error()));
    return discrezione->nascosta || discrezione->chat_bloccata;
  }

  // No group layer is wired into the engine yet, so there are no groups.
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_in_richiesta() override {
    return std::vector<GruppoInElenco>{};
  }

  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }

  qv::client::Client* motore() override { return &motore_; }

 private:
  qv::client::Client motore_;
};

qv::client::ClientConfig engine_config(const ConfigurazioneClient& c) {
  qv::client::ClientConfig config;
  config.service_base_url = c.servizio;
  config.custodian_urls = c.custodi;
  config.auditor_keys = c.chiavi_auditor;
  config.database_path = c.database;
  config.media_path = c.media;
  config.temp_path = c.tmp;
  config.one_time_prekeys = c.limite_piccolo;
  return config;
}

std::expected<std::shared_ptr<Client>, Guaio> open_with(ConfigurazioneClient configurazione,
                                                        qv::client::ClientServices servizi) {
  auto config = engine_config(configurazione);
  auto aperto = qv::client::open_client(std::move(config), std::move(configurazione.chiave_del_magazzino),
                                        std::move(servizi));
  if (!aperto) return std::unexpected(guaio_from_client_error(aperto.error()));
  return std::make_shared<ClientDelMotore>(std::move(*aperto));
}

}  // namespace

std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione) {
  return open_with(std::move(configurazione), {});
}

ApriClient engine_opener_trusting(Bytes autorita_di_prova) {
  return [autorita = std::move(autorita_di_prova)](ConfigurazioneClient configurazione) {
    qv::client::ClientServices s;
    const trasporto::Fiducia fiducia{{}, {}, {autorita}};
    s.https = [o = s.orologio, fiducia](const trasporto::Fiducia&) { return trasporto::new_https_client(fiducia, o); };
    s.session_loop = qv::client::session_with_service(
        qv::client::session_steps(), [reale = trasporto::connettore_di_prese(s.orologio), fiducia](
                                         const trasporto::Fiducia&, std::string indirizzo, esecuzione::Durata entro) {
          return reale(fiducia, std::move(indirizzo), entro);
        });
    return open_with(std::move(configurazione), std::move(s));
  };
}

}  // namespace qv::desktop
