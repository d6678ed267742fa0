#include "qv/client/sessione/passi.hpp"

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi/accesso.hpp"
#include "qv/client/chiavi/chiavi_saltate.hpp"
#include "qv/client/chiavi/miei_dispositivi.hpp"
#include "qv/client/chiavi/prechiavi.hpp"
#include "qv/client/contatti/avvicina_pendenti.hpp"
#include "qv/client/contatti/porte_dovute.hpp"
#include "qv/client/contatti/primo_contatto.hpp"
#include "qv/client/dispositivi/cura.hpp"
#include "qv/client/dispositivi/distacco.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/invio/storie.hpp"
#include "qv/client/invio/rubrica_ai_nuovi.hpp"
#include "qv/client/ricezione/passo.hpp"
#include "qv/client/sessione/avvisi_a_vista.hpp"
#include "qv/client/sessione/sfondo.hpp"
#include "qv/client/storie.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

namespace {

class PassiMancanti final : public PassiDellaSessione {
 public:
  boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(Engine&, const protocol::ServerFrame::Deliver&) override {
    co_return EsitoDellaConsegna{};
  }
  boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(Engine&,
                                                                     const protocol::ServerFrame::SealedDeliver&) override {
    co_return EsitoDellaConsegna{};
  }
  boost::asio::awaitable<bool> detach_this_device(Engine&) override { co_return false; }
  boost::asio::awaitable<void> after_confirmation(Engine&, bool) override { co_return; }
  boost::asio::awaitable<void> after_first_flush(Engine&) override { co_return; }
  boost::asio::awaitable<void> own_devices_upkeep(Engine&) override { co_return; }
  void after_backlog(Engine&) override {}
  void after_delivery(Engine&) override {}
  boost::asio::awaitable<std::expected<void, ClientError>> primo_contatto_upkeep(Engine&, std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  bool is_on_direct_channel(std::int64_t) override { return false; }
  bool take_handed_back_id(std::int64_t) override { return false; }
  bool has_handed_back_ids() override { return false; }
  void direct_delivery_session_end() override {}
};

// Every step not overridden here is the one of `steps_not_built_yet`.
class PassiCollegati final : public PassiDellaSessione, public std::enable_shared_from_this<PassiCollegati> {
 public:
  boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(Engine& engine, const protocol::ServerFrame::Deliver& frame) override {
    return take_delivery(engine, frame);
  }
  boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(
      Engine& engine, const protocol::ServerFrame::SealedDeliver& frame) override {
    return take_sealed_delivery(engine, frame);
  }
  boost::asio::awaitable<bool> detach_this_device(Engine& engine) override { return check_still_listed(engine); }
  boost::asio::awaitable<void> after_confirmation(Engine& engine, bool forced) override {
    prune_replaced_prekeys(engine);
    prune_session_skipped_keys(engine);
    prekey_upkeep(engine, forced);
    co_return;
  }
  boost::asio::awaitable<void> after_first_flush(Engine& engine) override {
    if (auto condiviso = engine.self.lock()) spawn_upload_release(std::move(condiviso));
    if (const auto runtime = *engine.runtime.lock()) {
      esecuzione::spawn_task(*runtime, pending_approaches_task(engine.self));
    }
    co_await own_devices_at_session_start(engine);
    if (const auto runtime = *engine.runtime.lock()) {
      esecuzione::spawn_task(*runtime, flush_view_once_notices(engine.self));
      esecuzione::spawn_task(*runtime, sweep_timed_blobs(engine.self));
      esecuzione::spawn_task(*runtime, stories_session_task(engine.self));
    }
  }
  boost::asio::awaitable<void> own_devices_upkeep(Engine& engine) override {
    return qv::client::own_devices_upkeep(engine);
  }
  void after_backlog(Engine& engine) override {
    const auto runtime = *engine.runtime.lock();
    if (!runtime) return;
    esecuzione::spawn_task(*runtime, post_backlog_upkeep(engine, shared_from_this(), engine.session_generation));
    esecuzione::spawn_task(*runtime, ask_siblings_for_name(engine));
  }
  void after_delivery(Engine& engine) override { prekey_upkeep(engine, false); }
  // The round reads the clock it needs itself; the doors it finds still owed go after it.
  boost::asio::awaitable<std::expected<void, ClientError>> primo_contatto_upkeep(Engine& engine, std::uint64_t) override {
    auto round = qv::client::primo_contatto_upkeep(engine);
    if (!round) co_return round;
    co_await withdraw_owed_doors(engine);
    co_return round;
  }
  bool is_on_direct_channel(std::int64_t outbox_id) override { return resto_.is_on_direct_channel(outbox_id); }
  bool take_handed_back_id(std::int64_t outbox_id) override { return resto_.take_handed_back_id(outbox_id); }
  bool has_handed_back_ids() override { return resto_.has_handed_back_ids(); }
  void direct_delivery_session_end() override { resto_.direct_delivery_session_end(); }

 private:
  PassiMancanti resto_;
};

}  // namespace

std::shared_ptr<PassiDellaSessione> steps_not_built_yet() { return std::make_shared<PassiMancanti>(); }
std::shared_ptr<PassiDellaSessione> session_steps() { return std::make_shared<PassiCollegati>(); }

}  // namespace qv::client
