#include "qv/client/engine.hpp"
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
    return righe;
  }
};

}  // namespace

std::shared_ptr<AttesaDelServizio> rows_awaiting_service_path() { return std::make_shared<InAttesaDelServizio>(); }

}  // namespace qv::client
