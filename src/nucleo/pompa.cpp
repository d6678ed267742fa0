#include "nucleo/pompa.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include "lib/digest_chat.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/nucleo.hpp"
#include "sistema/mucchio.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"

namespace qv::desktop {

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kPacchetti = 20;
// The waits before the second to the fifth attempt.
constexpr std::array<esecuzione::Durata, 4> kAttese = {2s, 10s, 30s, 120s};
constexpr esecuzione::Durata kFetta = 50ms;
constexpr esecuzione::Durata kSpazzata = 1s;
// Between drains, for a client without an engine to wait on.
constexpr esecuzione::Durata kPausa = 100ms;
// A burst has settled once no event has come for this long.
constexpr esecuzione::Durata kQuiete = 1s;

bool stopped(const VitaDellaPompa& vita) { return vita.stop_flag->load(); }

bool archive_holds_store(const VitaDellaPompa& vita) {
  return vita.archivi_in_corso && vita.archivi_in_corso->load() > 0;
}

// Until the next sweep is due, a second after the last one; a second without a sweep hook or
// while an archive holds the store.
esecuzione::Durata until_next_sweep(const VitaDellaPompa& vita, std::optional<esecuzione::Istante> last_sweep) {
  if (!vita.sweep_hook || !last_sweep || archive_holds_store(vita)) return kSpazzata;
  const auto passato = vita.orologio->adesso() - *last_sweep;
  return std::clamp<esecuzione::Durata>(kSpazzata - passato, esecuzione::Durata::zero(), kSpazzata);
}

// False when the stop flag ended the wait early.
bool wait_in_slices(const VitaDellaPompa& vita, esecuzione::Durata quanto) {
  while (quanto > esecuzione::Durata::zero()) {
    if (stopped(vita)) return false;
    const auto fetta = std::min(quanto, kFetta);
    vita.dormi(fetta);
    quanto -= fetta;
  }
  return !stopped(vita);
}

std::thread named_thread(const char* nome, std::function<void()> corpo) {
  return std::thread([nome, corpo = std::move(corpo)] {
    pthread_setname_np(pthread_self(), nome);
    corpo();
  });
}

void join_if_joinable(std::thread& filo) {
  if (filo.joinable()) filo.join();
}

}  // namespace

std::optional<std::vector<std::string>> known_chat_digests(Client& client) {
  const auto chiave = client.chat_digest_key();
  if (!chiave) return std::nullopt;
  auto conversazioni = client.conversations();
  auto recisi = client.severed_peers();
  auto gruppi = client.groups_list();
  if (!conversazioni || !recisi || !gruppi) return std::nullopt;
  std::vector<std::string> peers, id_gruppi;
  for (auto& c : *conversazioni) peers.push_back(std::move(c.peer));
  for (auto& g : *gruppi) id_gruppi.push_back(std::move(g.group_id));
  return chat_digests(*chiave, peers, *recisi, id_gruppi);
}

void key_package_loop(const VitaDellaPompa& vita, KeyPackageWork& lavoro) {
  for (;;) {
    lavoro.again.store(false);
    bool riuscito = false;
    for (std::size_t tentativo = 0; tentativo <= kAttese.size() && !stopped(vita); ++tentativo) {
      if (tentativo > 0 && !wait_in_slices(vita, kAttese[tentativo - 1])) break;
      if (vita.client->publish_key_packages(kPacchetti)) {
        riuscito = true;
        break;
      }
    }
    lavoro.running.store(false);
    if (riuscito || stopped(vita) || !lavoro.again.load() || lavoro.running.exchange(true)) return;
  }
}

void pompa_loop(const VitaDellaPompa& vita) {
  std::optional<esecuzione::Istante> last_sweep;
  // The chats' digests wait for the second sweep, a second in: the first comes as the program
  // starts, when the window reads its chat list from the same store.
  bool digests_pending = true;
  bool first_sweep = true;
  auto lavoro = std::make_shared<KeyPackageWork>();
  std::thread pacchetti;
  // When the last batch came, and whether the heap it freed is still to be given back.
  esecuzione::Istante ultimo_lotto{};
  bool da_restituire = false;
  while (!stopped(vita)) {
    const auto adesso = vita.orologio->adesso();
    if (vita.sweep_hook && !archive_holds_store(vita) && (!last_sweep || adesso - *last_sweep >= kSpazzata)) {
      last_sweep = adesso;
      Scaduti scaduti;
      if (auto eliminati = vita.client->sweep_expired()) {
        scaduti.messages = std::move(eliminati->messages);
        scaduti.group_messages = std::move(eliminati->group_messages);
      }
      if (digests_pending && !first_sweep) {
        scaduti.digests = known_chat_digests(*vita.client);
        digests_pending = !scaduti.digests;
      }
      first_sweep = false;
      (*vita.sweep_hook)(scaduti);
    }
    auto eventi = vita.client->drain_events();
    if (!eventi.empty()) {
      DiscrezioneDelLotto lotto;
      if (vita.raw_hook) (*vita.raw_hook)(eventi, lotto);
      const bool connesso = std::ranges::any_of(
          eventi, [](const client::ClientEvent& e) { return std::holds_alternative<client::eventi::Connected>(e); });
      if (connesso) {
        lavoro->again.store(true);
        if (!lavoro->running.exchange(true)) {
          // The earlier series has cleared `running`, so it is ending or has ended.
          join_if_joinable(pacchetti);
          try {
            pacchetti = named_thread("morvane-key-package", [&vita, lavoro] { key_package_loop(vita, *lavoro); });
          } catch (const std::system_error&) {
            lavoro->running.store(false);
          }
        }
      }
      if (auto valore = events_to_json(eventi, vita.log); valore && vita.json_hook) (*vita.json_hook)(std::move(*valore), lotto);
      ultimo_lotto = vita.orologio->adesso();
      da_restituire = true;
      vita.dormi(kTraDueLotti);
    } else if (da_restituire && vita.orologio->adesso() - ultimo_lotto >= kQuiete) {
      da_restituire = false;
      if (vita.restituisci) vita.restituisci();
    }
    if (!vita.client->wait_for_events(until_next_sweep(vita, last_sweep), *vita.stop_flag)) vita.dormi(kPausa);
  }
  join_if_joinable(pacchetti);
}

Fatto start_pompa(Nucleo& nucleo) {
  auto& pompa = nucleo.pompa;
  if (!pompa.raw_hook) return {};
  auto client = nucleo.nucleo_client();
  if (!client) return {};
  std::shared_ptr<const GancioScaduti> sweep_hook;
  {
    std::lock_guard lock(nucleo.sweep_hook_mutex);
    sweep_hook = nucleo.sweep_hook;
  }
  pompa.stop_flag = std::make_shared<std::atomic<bool>>(false);
  pompa.wake = [client = std::weak_ptr<Client>(*client)] {
    if (auto c = client.lock()) c->wake_event_waiters();
  };
  auto vita = std::make_shared<VitaDellaPompa>(VitaDellaPompa{
      .client = std::move(*client),
      .raw_hook = pompa.raw_hook,
      .json_hook = pompa.json_hook,
      .sweep_hook = std::move(sweep_hook),
      .stop_flag = pompa.stop_flag,
      .orologio = nucleo.piattaforma.orologio,
      .dormi = nucleo.piattaforma.dormi,
      .log = [&nucleo](std::string_view riga) { nucleo.log(riga); },
      .archivi_in_corso = nucleo.archivi_in_corso,
      .restituisci = give_back_free_heap,
  });
  std::thread filo;
  try {
    filo = named_thread("morvane-pompa", [vita] { pompa_loop(*vita); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  // A thread of an earlier start that nobody stopped is let go, not waited for.
  if (pompa.thread.joinable()) pompa.thread.detach();
  pompa.thread = std::move(filo);
  return {};
}

void stop_pompa(Pompa& pompa) {
  pompa.stop_flag->store(true);
  if (pompa.wake) pompa.wake();
  auto filo = std::move(pompa.thread);
  if (!filo.joinable()) return;
  if (filo.get_id() == std::this_thread::get_id()) {
    filo.detach();
  } else {
    filo.join();
  }
}

}  // namespace qv::desktop
