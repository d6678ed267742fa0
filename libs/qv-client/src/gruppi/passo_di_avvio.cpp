#include "qv/client/gruppi.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "qv/client/invio.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client {

namespace {

// What the outbox keeps of one message: its counterpart and the devices its copies go to.
struct CopieTenute {
  protocol::IdentityAddress peer;
  std::set<Uuid> devices;
};

// The messages with copies in the outbox before the earlier run stopped, by uid. An outbox that
// does not read counts as empty, and an entry that does not parse is skipped.
std::map<std::string, CopieTenute> copies_in_outbox(store::Store& store) {
  std::map<std::string, CopieTenute> kept;
  auto entries = store::outbox_list(store);
  if (!entries) return kept;
  for (const auto& entry : *entries) {
    auto uscita = protocol::parse_uscita(entry.payload);
    if (!uscita) continue;
    const std::optional<std::string>* uid = nullptr;
    const protocol::IdentityAddress* to = nullptr;
    const Uuid* device = nullptr;
    if (const auto* sealed = std::get_if<protocol::Uscita::Sigillata>(&uscita->value)) {
      uid = &sealed->uid;
      to = &sealed->richiesta.to;
      device = &sealed->richiesta.to_device;
    } else {
      const auto& socket = std::get<protocol::Uscita::Socket>(uscita->value);
      const auto* send = std::get_if<protocol::ClientFrame::Send>(&socket.frame.value);
      if (!send) continue;
      uid = &socket.uid;
      to = &send->to;
      device = &send->to_device;
    }
    if (!*uid || (*uid)->empty()) continue;
    auto& copie = kept.try_emplace(**uid, CopieTenute{*to, {}}).first->second;
    copie.devices.insert(*device);
  }
  return kept;
}

// Rows the earlier run was handing to the service go back to the queue: a row whose copies are
// already in the outbox for every device of the counterpart waits for them; the others, cut
// before the last device had its copy, are sent again from the start, and the devices that
// get theirs twice keep one.
store::Result<void> requeue_interrupted_sends(store::Store& store) {
  const auto kept = copies_in_outbox(store);
  auto every_copy_kept = [&](std::string_view uid) {
    const auto it = kept.find(std::string(uid));
    if (it == kept.end()) return false;
    auto devices = store::session_device_ids(store, it->second.peer);
    if (!devices) return true;
    return std::ranges::all_of(*devices, [&](const Uuid& d) { return it->second.devices.contains(d); });
  };
  auto requeued = store::recover_interrupted_sends(store, every_copy_kept);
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
