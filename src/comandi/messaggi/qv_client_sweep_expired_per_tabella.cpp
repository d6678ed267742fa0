#include <utility>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop::comandi {

namespace {

// Once the reply is built, whatever it holds, even a body that broke off.
struct ApertiScadutiAllaFine {
  RegistroMedia& registro;
  const esecuzione::Orologio& orologio;
  ~ApertiScadutiAllaFine() { registro_mark_expired_aperti(registro, orologio.unix_ms()); }
};

void append(std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

}  // namespace

// What the pump swept since the last call, then what this call's own sweep removes. A failed
// sweep leaves the accumulated ids for a later call.
protocol::json::Value qv_client_sweep_expired_per_tabella(const Contesto&,
                                                          argomenti::qv_client_sweep_expired_per_tabella a) {
  const ApertiScadutiAllaFine alla_fine{a.registro, *a.nucleo.piattaforma.orologio};
  return varco::reply_json_expired(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<varco::ExpiredMessages> {
    QV_TRY(auto eliminati, dal_client(client::sweep_expired(client)));
    forget_media_of_messages(a.registro, eliminati.messages, eliminati.group_messages);
    varco::ExpiredMessages tutti;
    {
      std::lock_guard lock(a.accumulo.mutex);
      tutti.messages = std::exchange(a.accumulo.messages, {});
      tutti.group_messages = std::exchange(a.accumulo.group_messages, {});
    }
    append(tutti.messages, eliminati.messages);
    append(tutti.group_messages, eliminati.group_messages);
    return tutti;
  }));
}

}  // namespace qv::desktop::comandi
