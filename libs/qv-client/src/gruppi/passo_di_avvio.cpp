#include "qv/client/gruppi/passo_di_avvio.hpp"

#include <set>
#include <string>

#include "qv/client/invio.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client {

namespace {

// The uids whose frame reached the outbox before the earlier run stopped. An outbox that does not
// read counts as empty, and an entry that does not parse is skipped.
std::set<std::string> uids_in_outbox(store::Store& store) {
  std::set<std::string> uids;
  auto entries = store::outbox_list(store);
  if (!entries) return uids;
  for (const auto& entry : *entries) {
    auto uscita = protocol::parse_uscita(entry.payload);
    if (!uscita) continue;
    const auto* uid = std::visit([](const auto& via) { return &via.uid; }, uscita->value);
    if (*uid && !(*uid)->empty()) uids.insert(**uid);
  }
  return uids;
}

// Rows the earlier run was handing to the service go back to the queue: a row whose frame is
// already in the outbox waits for that frame, the others are sent again from the start.
store::Result<void> requeue_interrupted_sends(store::Store& store) {
  const auto in_outbox = uids_in_outbox(store);
  auto requeued = store::recover_interrupted_sends(
      store, [&in_outbox](std::string_view uid) { return in_outbox.contains(std::string(uid)); });
  if (!requeued) return std::unexpected(requeued.error());
  return {};
}

// A deletion for everyone whose message never left is settled now; the others are marked as gone
// out and wait for the first session. No send of this run is under way yet.
void settle_deferred_deletions(store::Store& store) {
  (void)pending_deletes_for_everyone(store, [](std::int64_t) { return false; });
}

// No upload runs yet in this process, so a waiting upload that no outgoing row wants is
// abandoned; the first session releases its reservation and its local copy.
store::Result<void> abandon_unwanted_uploads(store::Store& store) {
  auto abandoned = store::caricamenti_abandon_unreferenced(store, [](std::string_view) { return false; });
  if (!abandoned) return std::unexpected(abandoned.error());
  return {};
}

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
  store::Result<void> run(store::Store& store) override {
    if (auto requeued = requeue_interrupted_sends(store); !requeued) return requeued;
    settle_deferred_deletions(store);
    if (auto abandoned = abandon_unwanted_uploads(store); !abandoned) return abandoned;
    return release_holds(store);
  }
};

}  // namespace

std::shared_ptr<StartupPass> start_up_pass() { return std::make_shared<RipresaDelLavoro>(); }

}  // namespace qv::client
