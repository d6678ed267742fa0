#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"

namespace qv::desktop::comandi {

// Without `accese`, whether previews are on; with it, the switch and its answer.
protocol::json::Value desktop_anteprime_accese(const Contesto&, argomenti::desktop_anteprime_accese a) {
  if (!a.accese) return varco::reply_json_bool(anteprime_accese(a.anteprime));
  if (auto fatto = set_anteprime_accese(a.anteprime, *a.accese); !fatto) return error_reply(fatto.error());
  return varco::reply_json_bool(*a.accese);
}

}  // namespace qv::desktop::comandi
