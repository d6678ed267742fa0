#pragma once
// The test service with its TURN server, and the ICE servers it issues to a registered device,
// fetched as a client fetches them; a description as one who sits on the media path would want it;
// what the TURN server logged, for a test that failed.

#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::test {

servizio::OpzioniServizio servizio_con_turn();

// For a test that has failed so far, the end of the TURN server's log into its output: the
// allocations, permissions and channel binds there tell how far each relay got, and the log goes
// with the server. Nothing for a test that passed.
void tell_the_turn_log_if_failed(const servizio::Servizio& servizio);

// Empty, after a failed expectation, when the service does not answer.
protocol::ConfigurazioneIce ice_del_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account);

// The description with every sha-256 fingerprint replaced by that of another certificate, as one
// who terminates DTLS with a certificate of its own would need it; it still passes the call
// engine's checks.
std::string con_un_altra_impronta(std::string sdp);

// The description with its DTLS role made the client's, whatever it was: an offer so rewritten
// makes its answerer the server, an answer so rewritten makes its offerer the server too. Both
// then wait for a hello that never comes: ICE connects, and neither end ever shows its
// certificate. It still passes the call engine's checks.
std::string come_client_dtls(std::string sdp);

}  // namespace qv::desktop::test
