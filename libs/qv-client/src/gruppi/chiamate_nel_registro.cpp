/*
 * Applies one step of a group call to the stored call register, finding the entry by call id or
 * adding one. The whole register is loaded, changed in memory and written back only if something
 * differs, so a repeated step costs no write.
 */
#include "gruppi/chiamate_nel_registro.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/errore/conversioni.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::client::gruppi {
namespace {

using store::VoceDiGruppo;

// Whole seconds, rounded down: 2999 ms gives 2. If the clock went backwards the result is 0 rather
// than an unsigned wrap, and very long spans stop at the 32-bit maximum.
std::uint32_t seconds_between(std::uint64_t from_ms, std::uint64_t to_ms) {
  const std::uint64_t s = to_ms > from_ms ? (to_ms - from_ms) / 1000 : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, std::numeric_limits<std::uint32_t>::max()));
}

// True when the register changed.
bool apply(VoceDiGruppo& voce, const ChiamataNelRegistro& p) {
  const VoceDiGruppo before = voce;
  switch (p.passo) {
    case PassoNelRegistro::Sentito:
      break;
    case PassoNelRegistro::Aperto:
      voce.ho_aperto_io = true;
      [[fallthrough]];
    case PassoNelRegistro::Entrato:
      voce.entrato = true;
      voce.non_vista = false;
      break;
    // Without a known join time the duration is counted from the entry's own at_ms.
    case PassoNelRegistro::Uscito:
      // A leave of a call this device never joined says nothing about time spent in it.
      if (voce.entrato) voce.durata_s = seconds_between(p.entrato_ms.value_or(voce.at_ms), p.now_ms);
      break;
  }
  return voce != before;
}

}  // namespace

std::expected<void, ClientError> file_group_call(store::Store& store, const ChiamataNelRegistro& p) {
  auto loaded = store::call_register_group_load(store);
  if (!loaded) return std::unexpected(client_error_from_store(loaded.error()));
  auto& voci = loaded->voci;
  // A leave for a call id that has no entry adds none; any other step does.
  auto voce = std::ranges::find_if(voci, [&](const VoceDiGruppo& v) { return v.call_id == p.call_id; });
  bool changed = false;
  if (voce != voci.end()) {
    changed = apply(*voce, p);
  } else if (p.passo != PassoNelRegistro::Uscito) {
    // The last two flags can be true only for a heard start, one for this account's own devices
    // and the other for anyone else's. The id comes from the counter saved along with the
    // register.
    VoceDiGruppo nuova{loaded->prossimo++, std::string(p.group_id), std::string(p.call_id), p.now_ms, false,
                       std::nullopt, p.video, p.passo == PassoNelRegistro::Sentito && p.mio_account,
                       p.passo == PassoNelRegistro::Sentito && !p.mio_account};
    // The result is ignored because a new entry has to be saved anyway, even for Sentito, where
    // apply changes nothing.
    apply(nuova, p);
    voci.push_back(std::move(nuova));
    changed = true;
  }
  if (!changed) return {};
  if (auto saved = store::call_register_group_save(store, *loaded); !saved) {
    return std::unexpected(client_error_from_store(saved.error()));
  }
  return {};
}

}  // namespace qv::client::gruppi
