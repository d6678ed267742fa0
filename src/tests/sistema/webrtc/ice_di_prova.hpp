#pragma once
// The test service with its TURN server, and the ICE servers it issues to a registered device,
// fetched as a client fetches them.

#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::test {

servizio::OpzioniServizio servizio_con_turn();

// Empty, after a failed expectation, when the service does not answer.
protocol::ConfigurazioneIce ice_del_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account);

}  // namespace qv::desktop::test
