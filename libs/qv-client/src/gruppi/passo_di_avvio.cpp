#include "qv/client/gruppi/passo_di_avvio.hpp"

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client {

namespace {

// A record that does not read is left as it is.
store::Result<void> release_holds(store::Store& store) {
  auto groups = store::transizioni_all(store);
  if (!groups) return std::unexpected(groups.error());
  for (const auto& group_id : *groups) {
    auto sequences = store::transizioni_of_group(store, group_id);
    if (!sequences) return std::unexpected(sequences.error());
    for (const auto seq : *sequences) {
      auto text = store::transizione_get(store, group_id, seq);
      if (!text) return std::unexpected(text.error());
      if (!*text) continue;
      auto record = protocol::parse_transizione_json(**text);
      if (!record || !record->presa) continue;
      record->presa.reset();
      auto again = protocol::serialize_transizione_json(*record);
      if (!again) continue;
      if (auto put = store::transizione_put(store, group_id, seq, as_bytes(*again)); !put) return put;
    }
  }
  return {};
}

class RipresaDelLavoro final : public StartupPass {
 public:
  store::Result<void> run(store::Store& store) override { return release_holds(store); }
};

}  // namespace

std::shared_ptr<StartupPass> start_up_pass() { return std::make_shared<RipresaDelLavoro>(); }

}  // namespace qv::client
