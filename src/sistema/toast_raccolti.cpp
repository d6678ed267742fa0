/*
 * Collects message toasts from any thread and hands them to the wrapped Toast on the UI thread. A
 * message either replaces its chat's waiting entry, is dropped as part of a burst, or is queued,
 * and one posted task drains the whole queue. The mutex guards the queue, the posted flag and the
 * times, and is released before calling out. The object must be owned by a shared_ptr, or the
 * posted task finds nothing to lock.
 */
#include "sistema/toast_raccolti.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qv::desktop {

namespace {

// Chats quiet for longer than the burst window are forgotten once this many are kept.
constexpr std::size_t kChatRicordate = 256;

}  // namespace

ToastRaccolti::ToastRaccolti(guscio::Guscio& finestre, std::shared_ptr<Toast> sotto,
                             std::function<std::uint64_t()> adesso_ms)
    : finestre_(finestre), sotto_(std::move(sotto)), adesso_ms_(std::move(adesso_ms)) {}

std::expected<void, std::string> ToastRaccolti::show_message_toast(const TestoNotifica& testo,
                                                                   OnMessageActivated on_activated) {
  // Dropped messages also move the time. With messages at 0, 1500, 3000 and 5001 ms, the middle
  // two are within 2000 ms of the one before and stay silent; the last, 2001 ms later, is queued.
  // Messages without a tag count as one chat.
  const auto adesso = adesso_ms_();
  std::string chat = testo.tag.value_or(std::string());
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    auto ultimo = ultimo_ms_.find(chat);
    const bool in_raffica = ultimo != ultimo_ms_.end() && adesso - ultimo->second <= kQuieteMs;
    if (ultimo_ms_.size() >= kChatRicordate) {
      // Runs after in_raffica is computed, as it may invalidate the iterator. Forgotten chats were
      // already out of their burst, so the outcome is the same; chats still in one stay, even
      // beyond 256.
      std::erase_if(ultimo_ms_, [&](const auto& voce) { return adesso - voce.second > kQuieteMs; });
    }
    ultimo_ms_.insert_or_assign(chat, adesso);
    auto queued = std::ranges::find(in_attesa_, chat, &InAttesa::chat);
    // Checked before the burst rule, so a toast still waiting shows the latest text.
    if (queued != in_attesa_.end()) {
      queued->testo = testo;
      queued->on_activated = std::move(on_activated);
    } else if (!in_raffica) {
      in_attesa_.push_back({std::move(chat), testo, std::move(on_activated)});
      post = !std::exchange(posted_, true);
    }
  }
  if (post) {
    finestre_.sul_filo_della_finestra([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->show_queued();
    });
  }
  return {};
}

void ToastRaccolti::show_queued() {
  std::vector<InAttesa> da_mostrare;
  {
    std::lock_guard lock(mutex_);
    // Queue and flag change under one lock, so a later message posts a new task.
    da_mostrare = std::exchange(in_attesa_, {});
    posted_ = false;
  }
  for (auto& avviso : da_mostrare) {
    auto mostrato = sotto_->show_message_toast(avviso.testo, std::move(avviso.on_activated));
    if (!mostrato) std::fprintf(stderr, "morvane: la notifica non si mostra: %s\n", mostrato.error().c_str());
  }
}

std::expected<void, std::string> ToastRaccolti::show_call_toast(std::string_view nome, bool video,
                                                                OnCallActivated on_activated) {
  return sotto_->show_call_toast(nome, video, std::move(on_activated));
}

void ToastRaccolti::hide_call_toast() { sotto_->hide_call_toast(); }

}  // namespace qv::desktop
