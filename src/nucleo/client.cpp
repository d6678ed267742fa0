#include "nucleo/client.hpp"

#include "qv/protocol/comune/address.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/base/store.hpp"

namespace qv::desktop {
namespace {

class ClientDelMagazzino final : public Client {
 public:
  explicit ClientDelMagazzino(store::Store magazzino) : magazzino_(std::move(magazzino)) {}

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override {
    auto valore = store::staccato_get(magazzino_);
    if (!valore) return std::unexpected(guaio_from_text(valore.error().text()));
    return *valore;
  }

  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override {
    return std::unexpected(guaio_from_text("il motore del client non c'e' ancora: l'epoca del codice non si rinnova"));
  }

  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    auto indirizzo = protocol::parse_address(peer);
    if (!indirizzo) return std::unexpected(guaio_from_text("indirizzo non valido"));
    auto discrezione = store::discrezione_get(magazzino_, *indirizzo);
    if (!discrezione) return std::unexpected(guaio_from_text(discrezione.error().text()));
    return discrezione->nascosta || discrezione->chat_bloccata;
  }

  std::expected<std::vector<GruppoInElenco>, Guaio> groups_in_richiesta() override {
    return std::vector<GruppoInElenco>{};
  }

  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }

 private:
  store::Store magazzino_;
};

}  // namespace

std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione) {
  auto magazzino = store::store_open(configurazione.database.string(), std::move(configurazione.chiave_del_magazzino));
  if (!magazzino) return std::unexpected(guaio_from_text(magazzino.error().text()));
  return std::make_shared<ClientDelMagazzino>(std::move(*magazzino));
}

}  // namespace qv::desktop
