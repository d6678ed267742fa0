#pragma once
// Notifications on the desktop: message toasts, and the one incoming-call toast.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sistema/notifiche.hpp"

namespace qv::desktop {

class Toast {
 public:
  // The chat tag of a clicked message toast; none when it had none.
  using OnMessageActivated = std::function<void(std::optional<std::string>)>;
  // 0 answer, 1 reject, 2 the toast itself.
  using OnCallActivated = std::function<void(int)>;

  virtual ~Toast() = default;
  // Failure: "{step}: {error}", and nothing is kept of that toast.
  [[nodiscard]] virtual std::expected<void, std::string> show_message_toast(const TestoNotifica& testo,
                                                                            OnMessageActivated on_activated) = 0;
  // Hides the current call toast first.
  [[nodiscard]] virtual std::expected<void, std::string> show_call_toast(std::string_view nome, bool video,
                                                                         OnCallActivated on_activated) = 0;
  virtual void hide_call_toast() = 0;
};

// Through the session's freedesktop notification service. Clicks arrive on the GLib main
// context that was the default of the thread that showed the first toast (the shell's, when
// that thread has none of its own). The last 20 message toasts stay clickable.
class ToastLibnotify final : public Toast {
 public:
  ToastLibnotify();
  ~ToastLibnotify() override;
  ToastLibnotify(const ToastLibnotify&) = delete;
  ToastLibnotify& operator=(const ToastLibnotify&) = delete;

  [[nodiscard]] std::expected<void, std::string> show_message_toast(const TestoNotifica& testo,
                                                                    OnMessageActivated on_activated) override;
  [[nodiscard]] std::expected<void, std::string> show_call_toast(std::string_view nome, bool video,
                                                                 OnCallActivated on_activated) override;
  void hide_call_toast() override;

 private:
  struct Stato;
  std::unique_ptr<Stato> stato_;
};

}  // namespace qv::desktop
