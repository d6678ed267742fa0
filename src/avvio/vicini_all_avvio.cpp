#include "avvio/vicini_all_avvio.hpp"

#include <cstdio>
#include <mutex>

#include "sistema/vicini.hpp"

namespace qv::desktop {

namespace {

struct ViciniAperti {
  std::mutex m;
  std::unique_ptr<Vicini> vicini;
};

}  // namespace

ApriClient with_neighbours(ApriClient apri) {
  auto aperti = std::make_shared<ViciniAperti>();
  return [apri = std::move(apri), aperti](ConfigurazioneClient c) -> std::expected<std::shared_ptr<Client>, Guaio> {
    c.consegna_diretta = true;
    auto client = apri(std::move(c));
    if (!client || (*client)->motore() == nullptr) return client;
    std::lock_guard l(aperti->m);
    aperti->vicini.reset();
    auto vicini = open_neighbours(*(*client)->motore());
    if (!vicini) {
      std::fprintf(stderr, "morvane: %s\n", vicini.error().c_str());
      return client;
    }
    std::fprintf(stderr, "morvane: %s\n", (*vicini)->quale().c_str());
    aperti->vicini = std::move(*vicini);
    return client;
  };
}

}  // namespace qv::desktop
