#include "avvio/aperti_all_avvio.hpp"

#include "viste/aperti.hpp"

namespace qv::desktop {

ApriClient keying_aperti(ApriClient apri, std::shared_ptr<RegistroAperti> aperti) {
  return [apri = std::move(apri), aperti = std::move(aperti)](ConfigurazioneClient c) -> std::expected<std::shared_ptr<Client>, Guaio> {
    const SecretKey32 chiave = c.chiave_del_magazzino;
    auto client = apri(std::move(c));
    if (client) aperti->set_store_key(chiave);
    return client;
  };
}

}  // namespace qv::desktop
