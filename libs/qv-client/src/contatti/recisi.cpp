#include "qv/client/contatti/recisi.hpp"

namespace qv::client {

namespace {
class NessunaScadenza final : public SeveredExpiry {
 public:
  std::expected<std::uint64_t, ClientError> scadi_recisi(Engine&) override { return 0; }
};
}  // namespace

std::shared_ptr<SeveredExpiry> no_severed_expiry_yet() { return std::make_shared<NessunaScadenza>(); }

}  // namespace qv::client
