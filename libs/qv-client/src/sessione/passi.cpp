#include "qv/client/sessione/passi.hpp"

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
  boost::asio::awaitable<std::expected<void, ClientError>> resume_rientro(Engine&, ByteView) override {
    co_return std::unexpected(errore<Codice::rientro_da_concludere>());
  }
  ClientError wipe_after_refused_rientro(store::Store&, const ClientError& motivo) override {
    return errore<Codice::svuotamento_non_riuscito>(error_text(motivo));
  }
  boost::asio::awaitable<bool> detach_this_device(Engine&) override { co_return false; }
  boost::asio::awaitable<void> after_confirmation(Engine&, bool) override { co_return; }
  boost::asio::awaitable<void> address_book_after_rientro(Engine&) override { co_return; }
  boost::asio::awaitable<void> before_first_flush(Engine&) override { co_return; }
  boost::asio::awaitable<void> after_first_flush(Engine&) override { co_return; }
  void after_backlog(Engine&) override {}
  bool mark_shown_code_used(Engine&, const std::string&) override { return false; }
  std::optional<std::string> evaluate_dictated_point(Engine&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void resume_attachment_fetch(Engine&, const std::string&) override {}
  boost::asio::awaitable<std::expected<void, ClientError>> primo_contatto_upkeep(Engine&, std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> tell_own_device_relay_setting(Engine&, const Uuid&) override {
    co_return std::unexpected(errore<Codice::copia_ai_miei_dispositivi>());
  }
  bool is_on_direct_channel(std::int64_t) override { return false; }
  bool take_handed_back_id(std::int64_t) override { return false; }
  bool has_handed_back_ids() override { return false; }
  void direct_delivery_session_end() override {}
};

}  // namespace

std::shared_ptr<PassiDellaSessione> steps_not_built_yet() { return std::make_shared<PassiMancanti>(); }

}  // namespace qv::client
