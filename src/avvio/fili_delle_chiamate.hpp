#pragma once
// The shell's side of calls: what the queue of outgoing call signals does with each item, the
// forgetting of a call proposal, and the small window operations of the call code.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/esecuzione/orologio.hpp"
#include "sistema/guscio/guscio.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::desktop {

class Nucleo;

// What the shell tells the call router; a router that no longer exists hears nothing.
class RouterDelleChiamate {
 public:
  virtual ~RouterDelleChiamate() = default;
  virtual void signal_outcome(std::uint64_t report, bool riuscito) = 0;
};

struct SegnaleUnoAUno {
  std::string peer;
  std::string dispositivo;  // empty: every device of the peer
  std::string call_id;
  std::string dati;
  bool tranne = false;  // every device but `dispositivo`
};

struct SegnaleDiGruppo {
  std::string group_id;
  std::string membro;
  std::string dispositivo;
  std::string call_id;
  std::string dati;
};

struct AnnuncioDiGruppo {
  std::string group_id;
  std::string call_id;
  std::uint8_t passo = 0;
  bool video = false;
  bool schermo = false;
};

struct VoceDellaCoda {
  std::optional<std::uint64_t> report;
  esecuzione::Istante queued_at;
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::variant<SegnaleUnoAUno, SegnaleDiGruppo, AnnuncioDiGruppo> contenuto;
};

// The step's name in log lines.
std::string_view passo_name(protocol::SegnaleChiamata passo);

// What the queue thread does with one item: a candidate that waited more than 20 s is dropped,
// anything else goes to the core; failures are logged, and the outcome goes to the router when
// the item asks for it. Without a core, `nucleo` is null.
void handle_queued_signal(Nucleo* nucleo, const VoceDellaCoda& voce, esecuzione::Istante adesso,
                          const std::weak_ptr<RouterDelleChiamate>& router);

// Starts "morvane-dimentica-proposta", which deletes the call proposal the store keeps, and
// returns at once.
void forget_call_proposal(std::shared_ptr<Nucleo> nucleo);

// The application's own screen-share page.
bool is_screen_share_page(std::string_view url);

// After the user closed a call window: five seconds later on `dormi` the window, when it is
// still there, is destroyed. The body runs on the caller's thread; the starter starts
// "morvane-chiamata-dopo-la-x" with it and returns.
void destroy_closed_call_window(guscio::Guscio& finestre, std::string_view etichetta,
                                const std::function<void(esecuzione::Durata)>& dormi);
void close_call_window_after_delay(guscio::Guscio& finestre, std::string etichetta,
                                   std::function<void(esecuzione::Durata)> dormi);

}  // namespace qv::desktop
