#include "qv/client/chiavi.hpp"

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/sessions.hpp"

namespace qv::client {
namespace {

// A session that does not read is left as it is. One in an older form comes back in the stored
// form, so the sweep also converts the older rows.
store::Result<std::optional<SecretBytes>> pruned(ByteView stored, std::uint64_t now_ms) {
  auto live = protocol::session_from_stored_form(stored);
  if (!live) return std::optional<SecretBytes>{};
  return std::optional<SecretBytes>(protocol::session_to_stored_form(*live, now_ms));
}

}  // namespace

store::Result<void> put_session(store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device,
                                const protocol::OneToOneSession& session, std::uint64_t now_ms, ChiaviKem kem) {
  const auto at = static_cast<std::int64_t>(now_ms);
  if (kem == ChiaviKem::come_salvate) {
    const auto head = protocol::session_to_stored_head(session, now_ms);
    QV_TRY(bool written, store::session_put_head(store, peer, device, ByteView(head), at));
    if (written) return {};
  }
  const auto parts = protocol::session_to_stored_parts(session, now_ms);
  return store::session_put_parts(store, peer, device, ByteView(parts.head), ByteView(parts.keys), at);
}

void prune_session_skipped_keys(Engine& engine) {
  auto store = engine.store.lock();
  if (auto swept = store::sessions_prune_skipped(*store, engine.orologio->unix_ms(), pruned); !swept) {
    chiavi::avvisa("potatura delle chiavi saltate fallita", error_text(client_error_from_store(swept.error())));
  }
}

}  // namespace qv::client
