/*
 * Forgets the invite set aside and wraps the result in an ok reply; there is no error path here.
 */
#include "comandi/invito_messo_da_parte.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_dimentica_invito_messo_da_parte(const Contesto&,
                                                              argomenti::desktop_dimentica_invito_messo_da_parte) {
  return ok_reply(protocol::json::Value{forget_invito_messo_da_parte()});
}

}  // namespace qv::desktop::comandi
