/*
 * Explicitly instantiates the template named by QV_VISITA_DELLA_RISPOSTA_WS for empty-body
 * responses.
 */
#include "accesso_ws.hpp"

template QV_VISITA_DELLA_RISPOSTA_WS(::boost::beast::http::empty_body);
