#pragma once
// Message toasts off the caller's thread: shown on the UI thread, one per chat for a burst.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sistema/guscio/guscio.hpp"
#include "sistema/toast.hpp"

namespace qv::desktop {

// A message toast is queued and the UI thread shows it when its loop turns; until then a newer
// toast of the same chat takes its place. A chat that had a toast no more than kQuieteMs before
// its latest message gets no new one: the notice already up stands for the whole burst. Call
// toasts go straight to the toasts underneath.
class ToastRaccolti final : public Toast, public std::enable_shared_from_this<ToastRaccolti> {
 public:
  static constexpr std::uint64_t kQuieteMs = 2'000;

  // `finestre` outlives this; `adesso_ms` is any monotonic clock, read on the caller's thread.
  ToastRaccolti(guscio::Guscio& finestre, std::shared_ptr<Toast> sotto, std::function<std::uint64_t()> adesso_ms);

  // Never fails: a toast that the UI thread cannot show is logged there.
  [[nodiscard]] std::expected<void, std::string> show_message_toast(const TestoNotifica& testo,
                                                                    OnMessageActivated on_activated) override;
  [[nodiscard]] std::expected<void, std::string> show_call_toast(std::string_view nome, bool video,
                                                                 OnCallActivated on_activated) override;
  void hide_call_toast() override;

 private:
  struct InAttesa {
    std::string chat;
    TestoNotifica testo;
    OnMessageActivated on_activated;
  };
  // On the UI thread: every queued toast, oldest chat first.
  void show_queued();

  guscio::Guscio& finestre_;
  std::shared_ptr<Toast> sotto_;
  std::function<std::uint64_t()> adesso_ms_;
  std::mutex mutex_;
  std::vector<InAttesa> in_attesa_;
  bool posted_ = false;
  // The time of each chat's latest message while it may still be in a burst.
  std::map<std::string, std::uint64_t, std::less<>> ultimo_ms_;
};

}  // namespace qv::desktop
