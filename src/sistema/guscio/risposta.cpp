/*
 * Gives each call of a page one answer: the first of ok, rifiuta or the end of the shared state
 * delivers it, and later ones are dropped.
 */
#include "qv/protocol/json/writer.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {

struct Risposta::Stato {
  std::uint32_t callback;
  std::uint32_t errore;
  Consegna consegna;
  std::atomic<bool> data{false};

  void consegna_una_volta(std::uint32_t id, std::string json) {
    // The flag is set and its old value read in one step, so of two threads answering together
    // only one goes on.
    if (data.exchange(true)) return;
    consegna(id, std::move(json));
  }
  ~Stato() { consegna_una_volta(errore, "\"il comando non ha risposto\""); }
};

namespace {
std::string json_string(std::string_view testo) {
  protocol::json::Writer w;
  w.string(testo);
  return w.take();
}
}  // namespace

Risposta::Risposta(std::uint32_t callback, std::uint32_t errore, Consegna consegna)
    : stato_(std::make_shared<Stato>(callback, errore, std::move(consegna))) {}

void Risposta::ok(std::string json) const { stato_->consegna_una_volta(stato_->callback, std::move(json)); }

void Risposta::rifiuta(std::string_view testo) const { stato_->consegna_una_volta(stato_->errore, json_string(testo)); }

bool Risposta::data() const { return stato_->data.load(); }

}  // namespace qv::desktop::guscio
