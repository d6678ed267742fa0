#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/mittente.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"

namespace qv::client {

namespace {

// What the service serves for the username a handshake claims (normalised): its key's history in
// the log and its device list. Nothing in them counts before the checks have read them.
struct RisposteSulNome {
  std::string username;
  std::expected<protocol::KtHistoryResponse, trasporto::ErroreApi> history;
  std::expected<protocol::SignedDeviceList, trasporto::ErroreApi> device_list;
};

struct Nome {
  std::string name;
  bool verified = false;
  // The list served for the name, which bore the name out: the device check reads it too.
  std::optional<protocol::SignedDeviceList> list{};
};

// The claimed username when the log bears it out; the placeholder otherwise.
boost::asio::awaitable<Nome> settle_name(Engine& engine, const OpenRequest& request,
                                         std::optional<RisposteSulNome> risposte) {
  const Nome placeholder{protocol::placeholder_username_for_address(request.sender), false};
  if (!risposte) co_return placeholder;
  auto& history = risposte->history;
  StoriaServita storia = history ? StoriaServita(std::move(*history))
                                 : StoriaServita(std::unexpected(client_error_from_api(history.error())));
  auto entries =
      co_await verify_peer_kt_history(engine, std::move(storia), protocol::kt_username_label(risposte->username));
  if (!entries || entries->empty()) co_return placeholder;
  auto& list = risposte->device_list;
  if (!list) co_return placeholder;
  if (protocol::verify_device_list(*list, entries->back().second.identity) && list->address == request.sender) {
    co_return Nome{std::move(risposte->username), true, std::move(*list)};
  }
  push_event(engine, eventi::KtFailure{fmt::format("«{}» dichiara di essere {}, ma il log registra un'altra chiave per quel nome",
                                                   protocol::address_to_text(request.sender), risposte->username)});
  co_return placeholder;
}

std::optional<std::string> device_problem_by_name(const OpenRequest& request, const protocol::IdentityPublic& identity,
                                                  const Nome& nome) {
  if (!nome.list || !protocol::verify_device_list(*nome.list, identity.verifying)) return std::nullopt;
  switch (check_served_device_list(*nome.list, request.sender, identity)) {
    case 1:
      return fmt::format("«{}» ha scritto dichiarando un indirizzo che non e il suo", nome.name);
    case 2:
      return fmt::format("«{}» ha scritto da un dispositivo revocato", nome.name);
    default:
      return std::nullopt;
  }
}

// The problem found, if any; without one, the sender's list when the check fetched it, and the
// account's identity when the log proved the key that signed it.
struct EsameDellaChiave {
  std::optional<std::string> problem{};
  std::optional<protocol::SignedDeviceList> list{};
  std::optional<protocol::IdentityPublic> account{};
};

// The log's verdict on the account key, then the list served for the account against it.
EsameDellaChiave account_key_problem(const OpenRequest& request, const protocol::IdentityPublic& identity,
                                     const std::string& name, const KeyVerdict& verdict,
                                     std::expected<protocol::SignedDeviceList, trasporto::ErroreApi>& list) {
  if (verdict.tipo == KeyVerdict::Tipo::Rifiutata) {
    return EsameDellaChiave{fmt::format("la chiave d'account di «{}» non si prova nel registro: {}", name, verdict.reason)};
  }
  if (verdict.tipo != KeyVerdict::Tipo::Provata) return EsameDellaChiave{};
  if (!list) return EsameDellaChiave{};
  if (!protocol::verify_device_list(*list, verdict.key)) {
    return EsameDellaChiave{
        fmt::format("l'elenco dei dispositivi servito per «{}» non lo firma la sua chiave d'account", name)};
  }
  if (!(list->address == request.sender)) {
    return EsameDellaChiave{fmt::format("l'elenco dei dispositivi servito per «{}» e di un altro indirizzo", name)};
  }
  if (!lists_device_with(*list, request.sender_device, identity)) {
    return EsameDellaChiave{fmt::format("«{}» ha scritto da un dispositivo revocato", name)};
  }
  auto account = protocol::identity_with_key(*list, verdict.key);
  return EsameDellaChiave{std::nullopt, std::move(*list), std::move(account)};
}

// The key a contact is kept under is its account's, as a send resolves it: a sender writing
// from a linked device has keys of that device alone, which no account chain holds and no
// device list of the account is signed with. The sender's own keys stand in only while its
// account's list, naming that device, cannot be had.
boost::asio::awaitable<protocol::IdentityPublic> account_identity_of(Engine& engine, const OpenRequest& request,
                                                                     const protocol::IdentityPublic& identity,
                                                                     std::optional<protocol::SignedDeviceList> list) {
  if (!list || !(list->address == request.sender) || !lists_device_with(*list, request.sender_device, identity)) {
    co_return identity;
  }
  auto account = co_await account_key_of_list(engine, std::move(*list));
  co_return account.value_or(identity);
}

// The name's answers, none without a name that normalises.
boost::asio::awaitable<std::optional<RisposteSulNome>> ask_about_claimed_name(Engine& engine,
                                                                              const std::optional<std::string>& hint) {
  if (!hint) co_return std::nullopt;
  auto normalised = protocol::normalize_username(*hint);
  if (!normalised) co_return std::nullopt;
  auto history = co_await trasporto::fetch_kt_history_as_user(*engine.net, *normalised);
  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", *normalised, false);
  co_return RisposteSulNome{std::move(*normalised), std::move(history), std::move(list)};
}

// What is asked after the account's history: its device list, then the claimed name's answers.
struct AltreRisposte {
  std::expected<protocol::SignedDeviceList, trasporto::ErroreApi> device_list;
  std::optional<RisposteSulNome> nome;
};

boost::asio::awaitable<AltreRisposte> ask_list_and_name(Engine& engine, protocol::IdentityAddress sender,
                                                        std::optional<std::string> username_hint) {
  auto list = co_await trasporto::fetch_device_list_of(*engine.net, sender.aci.text());
  auto nome = co_await ask_about_claimed_name(engine, username_hint);
  co_return AltreRisposte{std::move(list), std::move(nome)};
}

}  // namespace

boost::asio::awaitable<std::expected<MittenteNuovo, ClientError>> ask_and_check_new_sender(Engine& engine,
                                                                                          OpenRequest request) {
  const protocol::IdentityPublic& identity = request.initial->sender_identity;
  // One request after another, on the connection the program holds: a second request at once
  // would wait on a connection of its own, whose handshake costs more than the round trip saved.
  auto history = co_await trasporto::fetch_kt_history(*engine.net, request.sender.aci.text());
  // The log's verdict on the account key is worked out while the rest is asked for.
  auto [answers, verdict] = co_await esecuzione::both_sending_first(
      ask_list_and_name(engine, request.sender, request.initial->sender_username_hint),
      check_account_key_in_served_log(engine, request.sender, std::move(history)));
  // The number's half for the key the log proved, worked out while the rest is checked: it takes
  // as long as the checks and the delivery's write together. Should the checks refuse the sender,
  // or name another key, it is only never used.
  std::optional<protocol::IdentityPublic> logged;
  if (verdict.tipo == KeyVerdict::Tipo::Provata && answers.device_list) {
    logged = protocol::identity_with_key(*answers.device_list, verdict.key);
    if (logged) work_out_safety_number_half_ahead(request.sender, *logged);
  }
  const Nome nome = co_await settle_name(engine, request, std::move(answers.nome));
  EsameDellaChiave esame;
  if (nome.verified) esame.problem = device_problem_by_name(request, identity, nome);
  if (!esame.problem) esame = account_key_problem(request, identity, nome.name, verdict, answers.device_list);
  if (esame.problem) co_return std::unexpected(errore<Codice::elenco_dispositivi>(*esame.problem));
  // The list the key check read serves here too; the one served is read alone where the log gave
  // no verdict.
  if (!esame.list && answers.device_list) esame.list = std::move(*answers.device_list);
  protocol::IdentityPublic account;
  if (esame.account) {
    account = std::move(*esame.account);
  } else {
    account = co_await account_identity_of(engine, request, identity, std::move(esame.list));
  }
  // The new contact's number, told once the message is in, is worked out meanwhile, unless it is
  // the one already under way.
  if (!(logged == account)) work_out_safety_number_half_ahead(request.sender, account);
  MittenteNuovo out{nome.name, nome.verified, {}};
  out.contact.address = request.sender;
  out.contact.username = nome.name;
  out.contact.identity = account;
  co_return out;
}

ClientError refuse_new_sender(Engine& engine, const OpenRequest& request, ClientError refusal) {
  auto store = engine.store.lock();
  if (auto gone = store::session_delete(*store, request.sender, request.sender_device); !gone) {
    return client_error_from_store(gone.error());
  }
  return refusal;
}

std::expected<void, ClientError> save_new_sender(store::Store& store, const MittenteNuovo& sender, std::uint64_t now_ms) {
  if (auto saved = store::save_contact(store, sender.contact, static_cast<std::int64_t>(now_ms)); !saved) {
    return std::unexpected(client_error_from_store(saved.error()));
  }
  return {};
}

void announce_new_sender(Engine& engine, const MittenteNuovo& sender,
                         const std::function<std::string()>& session_safety_number) {
  // Against the account key when it is known, and the contact as the delivery's write stored it.
  auto contatto = safety_number_with(engine, sender.contact.address, sender.contact.identity);
  std::string numero = contatto ? std::move(*contatto) : session_safety_number();
  push_event(engine, eventi::ContactAdded{protocol::address_to_text(sender.contact.address), sender.sender_name,
                                          sender.name_verified, std::move(numero)});
}

}  // namespace qv::client
