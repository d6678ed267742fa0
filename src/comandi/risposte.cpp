#include "comandi/risposte.hpp"

#include "qv/protocol/json/writer.hpp"

namespace qv::desktop {

std::string reply_ok(std::string_view json_del_valore) {
  protocol::json::Writer w;
  w.begin_object();
  w.key("ok");
  w.raw(json_del_valore);
  w.end_object();
  return w.take();
}

std::string reply_ok_text(std::string_view testo) {
  protocol::json::Writer w;
  w.begin_object();
  w.key("ok");
  w.string(testo);
  w.end_object();
  return w.take();
}

std::string reply_error(const Guaio& guaio) {
  protocol::json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(guaio.codice);
  w.key("dettagli");
  w.begin_array();
  if (guaio.dettagli) {
    w.element();
    w.string(*guaio.dettagli);
  }
  w.end_array();
  w.key("error");
  w.string(guaio.testo);
  w.end_object();
  return w.take();
}

}  // namespace qv::desktop
