#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/sessione.hpp"
#include "sessione/stato_dell_area.hpp"

namespace qv::client {

namespace {

// An answer to a `send` may take this long; a row sent more recently is still on its way.
constexpr std::uint64_t kAppenaInviata = 7'999;

class InAttesaDelServizio final : public AttesaDelServizio {
 public:
  RigheAlServizio rows_awaiting_service(Engine& engine, std::uint64_t now_ms) override {
    RigheAlServizio righe;
    auto in_volo = stato_di(engine.sessione).in_volo.lock();
    for (const auto& [client_id, invii] : *in_volo) {
      for (const InvioInVolo& invio : invii) {
        righe.in_attesa.insert(invio.outbox_id);
        if (now_ms < invio.sent_at_ms || now_ms - invio.sent_at_ms <= kAppenaInviata) {
          righe.appena_inviate.insert(invio.outbox_id);
        }
      }
    }
    // A sealed post is answered while it runs.
    for (const std::int64_t riga : sealed_posts_running(engine)) {
      righe.in_attesa.insert(riga);
      righe.appena_inviate.insert(riga);
    }
    return righe;
  }
  bool take_sealed_post(Engine& engine, std::int64_t riga) override { return client::take_sealed_post(engine, riga); }
  void release_sealed_post(Engine& engine, std::int64_t riga) override { client::release_sealed_post(engine, riga); }
};

}  // namespace

std::shared_ptr<AttesaDelServizio> rows_awaiting_service_path() { return std::make_shared<InAttesaDelServizio>(); }

}  // namespace qv::client
