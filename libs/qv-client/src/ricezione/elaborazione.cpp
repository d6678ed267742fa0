#include "qv/client/ricezione/elaborazione.hpp"

namespace qv::client {

namespace {

class ElaborazioneMancante final : public ElaborazioneUnoAUno {
 public:
  std::expected<std::optional<ProcessOutcome>, ClientError> process_one_to_one(Engine&, store::Store&,
                                                                               const DeliveryContext&,
                                                                               SideOutputs&) override {
    return std::optional<ProcessOutcome>{};
  }
};

}  // namespace

std::shared_ptr<ElaborazioneUnoAUno> no_one_to_one_processing_yet() { return std::make_shared<ElaborazioneMancante>(); }

}  // namespace qv::client
