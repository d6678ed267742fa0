#include "qv/client/gruppi/passo_di_avvio.hpp"

namespace qv::client {

namespace {
class NienteDaRiprendere final : public StartupPass {
 public:
  store::Result<void> run(store::Store&) override { return {}; }
};
}  // namespace

std::shared_ptr<StartupPass> nothing_to_resume() { return std::make_shared<NienteDaRiprendere>(); }

}  // namespace qv::client
