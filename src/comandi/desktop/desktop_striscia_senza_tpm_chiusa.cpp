#include "comandi/tabella.hpp"
#include "custodia/passphrase.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

// The strip stays closed for this run even when the marker cannot be written.
protocol::json::Value desktop_striscia_senza_tpm_chiusa(const Contesto&, argomenti::desktop_striscia_senza_tpm_chiusa a) {
  auto chiusa = striscia_senza_tpm_chiusa(a.nucleo);
  if (!chiusa) return varco::reply_json_bool(std::unexpected(std::move(chiusa).error()));
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
