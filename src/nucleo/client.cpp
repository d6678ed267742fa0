#include "nucleo/client.hpp"

#include "qv/client/client.hpp"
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
    if (!valore) return std::unexpected(guaio_of(valore.error()));
    return *valore;
  }

  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override {
    return std::unexpected(Guaio::di("il motore del client non rinnova ancora l'epoca del codice"));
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
  if (!aperto) return std::unexpected(guaio_of(aperto.error()));
  return std::make_shared<ClientDelMotore>(std::move(*aperto));
}

}  // namespace

Guaio guaio_of(const qv::client::ClientError& errore) {
  std::string dettagli;
  for (const auto& parametro : qv::client::error_params(errore)) {
    if (!dettagli.empty()) dettagli += ", ";
    dettagli += parametro;
  }
  return Guaio{qv::client::error_text(errore), dettagli.empty() ? std::nullopt : std::optional(dettagli),
               std::string(qv::client::error_code(errore))};
}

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
