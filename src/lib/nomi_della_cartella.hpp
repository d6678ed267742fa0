#pragma once
// Every name the program keeps in its data folder, with how it is opened and the most a read of it
// takes. Whatever opens one of these names passes its row; a name missing here is one the program
// has no business keeping, which the data folder's tests catch.

#include <span>
#include <string>
#include <string_view>

#include "qv/store/base/voce.hpp"

namespace qv::desktop {

namespace uso = store::uso;
using store::kLimiteAltrui;

// A file of ours read back is small: these limits are far above what the program writes.
inline constexpr std::size_t kLimitePiccolo = 4096;
inline constexpr std::size_t kLimiteMezzoMega = 512 * 1024;
inline constexpr std::size_t kLimiteSediciMega = 16 * 1024 * 1024;

inline constexpr store::Voce kChiaveAvvolta{"", "chiave.avvolta", store::Genere::file,
                                            uso::letto | uso::scritto_intero | uso::tolto, 65536};
inline constexpr store::Voce kPassphraseTentativi{"", "passphrase-tentativi.txt", store::Genere::file,
                                                  uso::letto | uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kPassphraseOrfane{"", "passphrase-orfane.txt", store::Genere::segno,
                                               uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kSenzaTpmVista{"", "senza-tpm-vista.txt", store::Genere::segno,
                                            uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kChiaveDaRifare{"", "chiave-da-rifare.txt", store::Genere::segno,
                                             uso::letto | uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kStaccato{"", "staccato.txt", store::Genere::file,
                                       uso::letto | uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kScomparsa{"", "scomparsa.json", store::Genere::file, uso::letto | uso::scritto_intero,
                                        kLimiteMezzoMega};
inline constexpr store::Voce kImpostazioniPc{"", "impostazioni-pc.json", store::Genere::file,
                                             uso::letto | uso::scritto_intero, kLimitePiccolo};
inline constexpr store::Voce kAnteprimeSpente{"", "anteprime-spente", store::Genere::segno,
                                              uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kAggiornamentiSpenti{"", "aggiornamenti-spenti.txt", store::Genere::segno,
                                                  uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kWebviewDaSvuotare{"", "webview.da-svuotare", store::Genere::segno,
                                                uso::scritto_intero | uso::tolto, kLimitePiccolo};
inline constexpr store::Voce kTrackerIgnore{"", ".trackerignore", store::Genere::segno, uso::scritto_intero,
                                            kLimitePiccolo};
inline constexpr store::Voce kRegistro{"", "registro.txt", store::Genere::file, uso::aggiunto, kLimiteAltrui};
inline constexpr store::Voce kRegistroVecchio{"", "registro.vecchio.txt", store::Genere::file, uso::tolto,
                                              kLimiteAltrui};
inline constexpr store::Voce kServizioConf{"", "servizio.conf", store::Genere::file, uso::letto, kLimitePiccolo};
inline constexpr store::Voce kEsportazioniInCorso{"", ".esportazioni-in-corso", store::Genere::file,
                                                  uso::letto | uso::aggiunto | uso::tolto, 1024 * 1024};
// A sibling an atomic write makes and renames over its file: "." + the name + "." + hex + ".tmp".
inline constexpr store::Voce kScritturaInCorso{"", ".*.tmp", store::Genere::temporaneo,
                                               uso::scritto_intero | uso::tolto, kLimiteAltrui};
// The sibling the custody's own atomic writes go through: the extension replaced by "nuova".
inline constexpr store::Voce kScritturaDellaCustodia{"", "*.nuova", store::Genere::temporaneo,
                                                     uso::scritto_intero | uso::tolto, kLimiteAltrui};

inline constexpr store::Voce kMedia{"", "media", store::Genere::cartella, uso::scritto_intero | uso::tolto,
                                    kLimiteAltrui};
inline constexpr store::Voce kEntratiDalBackup{"media", ".entrati-dal-backup", store::Genere::file,
                                               uso::letto | uso::aggiunto | uso::tolto, kLimiteSediciMega};
inline constexpr store::Voce kTmp{"", "tmp", store::Genere::cartella, uso::scritto_intero | uso::tolto, kLimiteAltrui};
inline constexpr store::Voce kWebview{"", "webview", store::Genere::cartella, uso::scritto_intero | uso::tolto,
                                      kLimiteAltrui};
inline constexpr store::Voce kAperti{"", "aperti", store::Genere::cartella, uso::scritto_intero | uso::tolto,
                                     kLimiteAltrui};
inline constexpr store::Voce kApertiJson{"aperti", "aperti.json", store::Genere::file,
                                         uso::letto | uso::scritto_intero | uso::tolto, kLimiteSediciMega};
inline constexpr store::Voce kApertiTrackerIgnore{"aperti", ".trackerignore", store::Genere::segno, uso::scritto_intero,
                                                  kLimitePiccolo};
inline constexpr store::Voce kGuasti{"", "guasti", store::Genere::cartella, uso::scritto_intero | uso::tolto,
                                     kLimiteAltrui};
inline constexpr store::Voce kCustodiaTpm{"", "custodia-tpm", store::Genere::cartella, uso::scritto_intero | uso::tolto,
                                          kLimiteAltrui};
inline constexpr store::Voce kCustodiaSostituta{"", "custodia-sostituta", store::Genere::cartella, uso::scritto_intero,
                                                kLimiteAltrui};
inline constexpr store::Voce kTpmSostituto{"custodia-sostituta", "tpm", store::Genere::cartella,
                                           uso::scritto_intero | uso::tolto, kLimiteAltrui};
inline constexpr store::Voce kDpapiSostituto{"custodia-sostituta", "dpapi", store::Genere::cartella,
                                             uso::scritto_intero, kLimiteAltrui};
inline constexpr store::Voce kChiaveDpapiSostituta{"custodia-sostituta/dpapi", "chiave", store::Genere::file,
                                                   uso::letto | uso::scritto_intero, kLimitePiccolo};
// A key of the stand-in TPM and its policy, "<name>.pem" and "<name>.politica", and a key the real
// TPM keeps sealed, "<name>.chiave".
inline constexpr store::Voce kChiaveTpmSostituta{"custodia-sostituta/tpm", "*", store::Genere::file,
                                                 uso::letto | uso::scritto_intero | uso::tolto, 65536};
inline constexpr store::Voce kChiaveTpm{"custodia-tpm", "*", store::Genere::file,
                                        uso::letto | uso::scritto_intero | uso::tolto, 65536};

// The store's file and what SQLite and the store keep beside it.
inline constexpr store::Voce kMagazzino{"", "morvane.qvdb", store::Genere::file, uso::letto | uso::scritto_intero,
                                        kLimiteAltrui};
inline constexpr store::Voce kMagazzinoWal{"", "morvane.qvdb-wal", store::Genere::file,
                                           uso::letto | uso::scritto_intero | uso::tolto, kLimiteAltrui};
inline constexpr store::Voce kMagazzinoShm{"", "morvane.qvdb-shm", store::Genere::file,
                                           uso::letto | uso::scritto_intero | uso::tolto, kLimiteAltrui};
inline constexpr store::Voce kMagazzinoJournal{"", "morvane.qvdb-journal", store::Genere::file,
                                               uso::letto | uso::scritto_intero | uso::tolto, kLimiteAltrui};
inline constexpr store::Voce kMagazzinoChiuso{"", "morvane.qvdb-chiuso", store::Genere::segno,
                                              uso::letto | uso::scritto_intero | uso::tolto, 256};
inline constexpr store::Voce kMagazzinoGuasto{"", "morvane.qvdb-guasto", store::Genere::segno,
                                              uso::letto | uso::scritto_intero | uso::tolto, 256};
inline constexpr store::Voce kBloccoDeiClienti{"", "morvane.qvdb.clients.lock", store::Genere::serratura,
                                               uso::scritto_intero | uso::tolto, kLimiteAltrui};

// Held locked for the whole run, so that a second program meets the folder taken.
inline constexpr store::Voce kSerratura{"", "istanza.lock", store::Genere::serratura, uso::scritto_intero, kLimiteAltrui};

// Every row above, in one table.
std::span<const store::Voce> data_folder_names();

// The row's path below the data folder: its folders, then its name.
std::string path_in_data_folder(const store::Voce& voce);
// The same for `nome` in the row's folder: one of its family's names, or words about the entry.
std::string path_in_row(const store::Voce& voce, std::string_view nome);

}  // namespace qv::desktop
