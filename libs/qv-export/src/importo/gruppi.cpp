// Group frames: a group the store holds takes only a real name, the account's removed devices
// and, for a chosen archive, a missing image; a new one is built from the frame with what
// described the exporting device's place in the group reset.

#include <algorithm>
#include <limits>

#include "importo/stato.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::esportazione::importo {

namespace {

using protocol::GroupInfo;
using protocol::json::Member;
using protocol::json::Value;

// A stored group with this name counts as still unnamed: merge_into replaces it with the archive's
// name, unless that is empty or this same word.
constexpr std::string_view kNomeProvvisorio = "gruppo";

// The bytes are viewed in place and not copied, so the text must stay alive for the length of the
// call.
protocol::json::Result<GroupInfo> parse_text(std::string_view text) {
  return protocol::parse_group_info(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The minimal group is put together as a JSON object and read through the same conversion as any
// other, so its checks also apply to a group rebuilt from loose fields.
protocol::json::Result<GroupInfo> from_parts(const Group& frame, Value members) {
  Value object;
  object.data = Value::Object{Member{.key = "id", .value = Value{frame.id}},
                              Member{.key = "name", .value = Value{frame.name}},
                              Member{.key = "epoch", .value = Value{frame.epoch}},
                              Member{.key = "members", .value = std::move(members)}};
  return protocol::json::from_value<GroupInfo>(object, protocol::json::ValueForm::Parsed);
}

// The reader must have consumed the whole text: an array followed by stray characters counts as
// unreadable. The answer is then an empty list, not an error.
Value members_of(const Group& frame) {
  protocol::json::TextReader reader(frame.members);
  auto value = reader.read_any(protocol::json::ValueForm::Parsed);
  if (!value || !reader.end()) return Value{Value::Array{}};
  return std::move(*value);
}

}  // namespace

// Three sources are tried in order: the full local record, the frame's loose fields with its
// members, then the same fields with no members. Only when the last one fails too is the frame
// refused, with that last error.
std::expected<std::string, client::ClientError> group_info_from_record(const Group& frame, ImportScope::Kind scope) {
  auto record = parse_text(frame.locali);
  if (!record) record = from_parts(frame, members_of(frame));
  if (!record) record = from_parts(frame, Value{Value::Array{}});
  if (!record) return std::unexpected(backup_error(record.error().text()));
  GroupInfo g = std::move(*record);
  // Both flags are read before the resets below overwrite them; the choice of the previous MLS key
  // further down depends on them.
  const bool era_da_riammettere = g.da_riammettere;
  const bool era_da_confermare = g.rientro_da_confermare;
  g.id = frame.id;
  g.prossimo_rinnovo_ms.reset();
  g.rientro_chiesto_ms.reset();
  g.memoria_dal_ms.reset();
  g.dentro_dal_ms.reset();
  g.giro_fermo_all_epoca.reset();
  g.mia_foglia.reset();
  g.non_confermate.clear();
  g.richieste_rientro.clear();
  g.seconde_volte.clear();
  g.rientro_da_confermare = false;
  g.io_amministro = false;
  g.conferme_respinte = 0;
  g.rientro_chiesto_volte = 0;
  g.conferma_all_epoca = 0;
  // A group rebuilt from an archive has to be readmitted, unless the account was evicted from it:
  // with sfrattato true this becomes false.
  g.da_riammettere = !g.sfrattato;
  // A sibling's history also loses the invite link with its lists, the move and the previous MLS
  // key. The other scopes keep the link and the move.
  if (scope == ImportScope::Kind::SiblingHistory) {
    g.link_token.reset();
    g.link_scade_ms.reset();
    g.spostamento.reset();
    g.chiave_mls_di_prima.reset();
    g.link_ingressi.clear();
    g.link_rimandate.clear();
    g.link_avvisati.clear();
    g.dal_collegamento = g.da_riammettere;
  } else {
    // The frame's key becomes the previous one if the exporter was not waiting for readmission, or
    // was waiting but had a return to confirm. If it was waiting with nothing to confirm, the key
    // already in the record stays.
    if (!era_da_riammettere || era_da_confermare) g.chiave_mls_di_prima = frame.mia_chiave_mls;
    g.dal_collegamento = false;
  }
  const Bytes text = protocol::serialize_group_info(g);
  return std::string(text.begin(), text.end());
}

namespace {

// What the archive adds to a group the store holds; whether anything changed.
bool merge_into(GroupInfo& stored, const Group& frame, ImportScope::Kind scope) {
  // The result tells merge_group whether to write: an unchanged group is not saved again.
  bool changed = false;
  if (stored.name == kNomeProvvisorio && !frame.name.empty() && frame.name != kNomeProvvisorio) {
    stored.name = frame.name;
    changed = true;
  }
  auto archived = parse_text(frame.locali);
  // An unreadable local record ends the merge here, but a name adopted above still counts as a
  // change.
  if (!archived) return changed;
  if (scope == ImportScope::Kind::MergeWithProfile && !stored.image && archived->image) {
    stored.image = archived->image;
    changed = true;
  }
  // A removed device is noted unless the stored group has it as a member or already lists it. The
  // search runs on the list as it grows, so a device repeated in the archive is added once.
  for (const auto& device : archived->miei_dispositivi_tolti) {
    const bool member = std::any_of(stored.members.begin(), stored.members.end(),
                                    [&](const auto& m) { return m.device == device; });
    const bool noted = std::find(stored.miei_dispositivi_tolti.begin(), stored.miei_dispositivi_tolti.end(),
                                 device) != stored.miei_dispositivi_tolti.end();
    if (!member && !noted) {
      stored.miei_dispositivi_tolti.push_back(device);
      changed = true;
    }
  }
  return changed;
}

client::Result<void> merge_group(Lavoro& lavoro, const Group& frame, const std::string& stored_text) {
  const auto at = static_cast<std::int64_t>(lavoro.now_ms);
  // A stored record that does not parse is left as it is; the timer and the message identifiers
  // below are still handled.
  if (auto stored = parse_text(stored_text)) {
    if (merge_into(*stored, frame, lavoro.scope.kind)) {
      const Bytes text = protocol::serialize_group_info(*stored);
      QV_TRY_VOID(from_store(store::group_put(lavoro.store, frame.id, text, at)));
    }
  }
  if (frame.scomparsa != 0) {
    QV_TRY(auto timer, from_store(store::group_timer_get(lavoro.store, frame.id)));
    if (timer == 0) QV_TRY_VOID(from_store(store::group_timer_put(lavoro.store, frame.id, frame.scomparsa, at)));
  }
  QV_TRY(auto rows, from_store(store::group_message_rows_page<client::CodiceDelMessaggioDiGruppo>(
                        lavoro.store, frame.id, std::numeric_limits<std::uint64_t>::max())));
  std::unordered_set<std::string> uids;
  for (const auto& row : rows) {
    // Rows without a uid cannot be matched against an archived message, so they stay out of the
    // set.
    if (!row.record.uid.empty()) uids.insert(row.record.uid);
  }
  lavoro.messaggi_di_gruppo_noti[frame.id] = std::move(uids);
  return {};
}

}  // namespace

client::Result<void> import_group(Lavoro& lavoro, const Group& frame) {
  // The image is named to the attachment target before the group is looked up, so this happens for
  // stored and new groups alike.
  if (lavoro.allegati) {
    if (auto locali = parse_text(frame.locali)) lavoro.allegati->name(locali->image);
  }
  QV_TRY(auto stored, from_store(store::group_get(lavoro.store, frame.id)));
  if (stored) return merge_group(lavoro, frame, *stored);
  QV_TRY(auto text, group_info_from_record(frame, lavoro.scope.kind));
  const auto at = static_cast<std::int64_t>(lavoro.now_ms);
  QV_TRY_VOID(from_store(store::group_put(lavoro.store, frame.id,
                                          ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at)));
  if (frame.scomparsa != 0)
    QV_TRY_VOID(from_store(store::group_timer_put(lavoro.store, frame.id, frame.scomparsa, at)));
  // Groups merged into a stored one have returned above and are not counted.
  ++lavoro.riepilogo.gruppi;
  return {};
}

}  // namespace qv::esportazione::importo
