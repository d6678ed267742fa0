// Leaving a group: the members are told with `Esco`, then everything of the group is forgotten
// here. A device that cannot speak in the group any more forgets it without a word.
#include <utility>

#include "qv/client/engine.hpp"
#include "errore/esiti.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/gesto.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/rifiuto.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::gruppi {
namespace {

using Controllo = mls::ControlloGruppo;

bool cannot_speak(const protocol::GroupInfo& record) {
  return is_populated(record) && (record.da_riammettere || record.rientro_da_confermare);
}

// The rows go first: a leave stopped between the two steps finds no record and takes the
// announced road again, which reaches the MLS state still held.
Result<void> forget_after_announcing(Engine& engine, std::string_view group_id, ByteView id) {
  if (auto gone = forget_group_rows(engine, group_id); !gone) return gone;
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  return forget_mls_group(engine, **participant, id);
}

}  // namespace

boost::asio::awaitable<Result<void>> leave_group(Engine& engine, std::string group_id) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto participant, participant_state_open(engine));
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));

  if (cannot_speak(record)) {
    if (auto forgotten = forget_mls_group(engine, *participant, *id); !forgotten) co_return forgotten;
    co_return forget_group_rows(engine, group_id);
  }

  auto gesture = encrypt_group_gesture(engine, group_id, [](MlsParticipant& p, GruppoAperto& opened)
                                                             -> std::expected<Bytes, ClientError> {
    auto encrypted = mls::encrypt_group_body(opened.group, p.participant(), "", std::nullopt, "",
                                             Controllo{Controllo::Esco{}}, std::nullopt);
    if (!encrypted) return std::unexpected(mls::to_client_error(encrypted.error()));
    return std::move(*encrypted);
  });
  if (!gesture) co_return std::unexpected(gesture.error());
  auto members = mls::group_members(gesture->group.group);
  std::optional<std::string> uid;
  std::string what = "l'uscita dal gruppo";
  QV_CO_TRY(auto counts, co_await deliver_to_members_reporting(engine, *engine.gruppi.consegna, group_id,
                         std::move(gesture->message), std::move(members), std::move(uid), std::move(what),
                         UndeliveredKind::UscitaDalGruppo, protocol::GroupMessageKind::Application, false));
  if (counts.sent == 0 && counts.queued == 0 && counts.failed > 0) {
    co_return std::unexpected(errore<Codice::uscita_non_annunciata>());
  }
  co_return forget_after_announcing(engine, group_id, *id);
}

}  // namespace qv::client::gruppi
