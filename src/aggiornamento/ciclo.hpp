#pragma once
// The updater's background task and its one cycle.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "aggiornamento/aggiornamento.hpp"

namespace qv::desktop {

inline constexpr esecuzione::Durata kPrimaAttesa = std::chrono::seconds(120);
inline constexpr esecuzione::Durata kAttesa = std::chrono::hours(6);
inline constexpr esecuzione::Durata kLimiteDellaRichiesta = std::chrono::seconds(60);

// The switch file counts as present when its metadata can be read.
bool updates_switched_off(const AggiornamentoPronto& pronto);

enum class EsitoDelCiclo { Riprova, Conservato };

// One check; `Conservato` when it stored a verified update, which ends the task.
[[nodiscard]] boost::asio::awaitable<EsitoDelCiclo> update_cycle(const ServiziAggiornamenti& servizi,
                                                                 AggiornamentoPronto* pronto);

// Waits, runs a cycle, waits six hours, until a cycle stores an update.
[[nodiscard]] boost::asio::awaitable<void> updater_loop(ServiziAggiornamenti servizi,
                                                        std::shared_ptr<AggiornamentoPronto> pronto,
                                                        esecuzione::Durata prima_attesa);

}  // namespace qv::desktop
