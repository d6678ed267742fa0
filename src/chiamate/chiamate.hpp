#pragma once
// The calls as the commands, the engine-event hook and the call windows reach them: built once
// at core start and never replaced. Nothing in it is created or destroyed per call.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chiamate/cella.hpp"
#include "chiamate/cella_della_maglia.hpp"
#include "chiamate/deposito_server_ice.hpp"
#include "chiamate/finestra.hpp"
#include "chiamate/vista.hpp"

namespace qv::desktop {

struct Chiamate {
  std::shared_ptr<chiamate::CellaDellaChiamata> chiamata;
  std::shared_ptr<chiamate::CellaDellaMaglia> maglia;
  std::shared_ptr<chiamate::DepositoServerIce> server_ice;
  std::shared_ptr<chiamate::FinestraCorrente> finestra;
  std::shared_ptr<chiamate::TabellaDelleConnessioni> tabella;
  // Sends the current call view again; core start puts its own in place of the do-nothing one.
  std::function<void()> rinfresco_della_vista;
  // Shared with the emission of the views, which core start ties before the calls are built.
  std::shared_ptr<chiamate::NomeDellaChiamata> nome_del_pari = std::make_shared<chiamate::NomeDellaChiamata>();
};

// Gives both cells the new connection table (a cell that has one keeps it).
Chiamate build_chiamate(std::shared_ptr<chiamate::CellaDellaChiamata> chiamata,
                        std::shared_ptr<chiamate::CellaDellaMaglia> maglia,
                        std::shared_ptr<chiamate::DepositoServerIce> server_ice,
                        std::shared_ptr<chiamate::FinestraCorrente> finestra);

namespace chiamate {

// The view of the call under way: the group call's while one is, else the one-to-one call's.
chiamata::CallView current_call_view(Chiamate& chiamate);

// Something outside the call changed what its view shows (the chat's no-screenshots setting):
// the view goes out again while a call is under way. Never under a cell lock.
void rinfresca_se_in_chiamata(Chiamate& chiamate);

// A version-4 UUID in upper-case hexadecimal, 8-4-4-4-12; none when the system gives no
// randomness.
std::optional<std::string> nuovo_id_di_chiamata();

}  // namespace chiamate

}  // namespace qv::desktop
