// What the page tells the desktop and the desktop tells the page: the texts of notifications, the
// unread count in the title and badge, the chat a clicked notification opens, the sweeps of timed
// messages and removed contacts, and the notices of the name list's health and the waiting rooms.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, negozio, usa} from "../app";
import {c} from "../ponte";
import {daAprire} from "../logica/scrivania";
import type {Scaduti} from "../logica/negozio";
import {testi} from "../testi";
import {apriChat} from "./Conversazione";
import {apriGruppo} from "./Gruppo";

// Timed messages go within a minute of their time.
const kOgniQuanto = 60_000;

/** The sweep: first once the chat list is read at the start (ahead of it, it holds the store), then every minute. */
export const spazza = () => errori.segnala(async () => {
  await negozio.scaduti(await c.qv_client_sweep_expired_per_tabella<Scaduti>());
  if ((await c.qv_client_scadi_recisi<number>()) > 0) await negozio.leggiElenco();
});

/** The chat or group of the notification clicked since the window last had the focus. */
export const apriLaNotifica = async () => {
  const dove = daAprire(await c.desktop_notifica_da_aprire<string | null>());
  if (dove?.tipo === "chat") await apriChat(dove.peer);
  else if (dove?.tipo === "gruppo") await apriGruppo(dove.id);
};

export const usaScrivania = () => {
  useEffect(() => {
    void errori.segnala(async () => {
      await c.desktop_notifiche_contesto({generica: testi.notificaGenerica, gruppo: testi.notificaDiGruppo,
        apri: testi.apriMorvane, esci: testi.esciDaMorvane, fuso_min: -new Date().getTimezoneOffset()});
      const lingua = await c.desktop_lingua_forzata<string | null>();
      if (lingua) document.documentElement.lang = lingua;
    });
    // The badge moves only when the count does.
    let detti = -1;
    const conta = () => {
      const quanti = negozio.nonLetti;
      if (quanti === detti) return;
      detti = quanti;
      void errori.segnala(() => c.desktop_non_letti({quanti}));
    };
    const via = negozio.ascolta(conta);
    conta();
    const giro = setInterval(() => void spazza(), kOgniQuanto);
    const fuoco = () => void errori.segnala(apriLaNotifica);
    window.addEventListener("focus", fuoco);
    return () => {
      via();
      clearInterval(giro);
      window.removeEventListener("focus", fuoco);
    };
  }, []);
};

interface Salute {
  elenco_scaduto: boolean;
  congelato: boolean;
  deleghe_scadute: string[];
  da_dire: boolean;
}

interface Promemoria {
  group_id: string;
  nome?: string | null;
  giorno: number;
}

/** The name list's health and the waiting rooms still open, read once the chats show and after each connection. */
export const AvvisiDellaScrivania = () => {
  usa(negozio.linea);
  const [salute, mettiSalute] = useState<Salute | null>(null);
  const [sale, mettiSale] = useState<Promemoria[]>([]);
  // A new session, not a service that stopped answering for a while and answers again.
  const connesso = negozio.linea.connesso;
  useEffect(() => {
    void errori.segnala(async () => {
      mettiSalute(await c.qv_client_salute_dell_elenco<Salute>());
      mettiSale(await c.desktop_promemoria_della_sala<Promemoria[]>());
    });
  }, [connesso]);
  return (
    <>
      {salute?.da_dire && (
        <p id="salute-elenco" role="status">
          {salute.congelato ? testi.elencoCongelato : salute.elenco_scaduto ? testi.elencoScaduto : testi.delegheScadute}
          {salute.deleghe_scadute.length > 0 && <span dir="auto"> {salute.deleghe_scadute.join(", ")}</span>}
        </p>
      )}
      {sale.map((s) => (
        <p key={s.group_id} class="promemoria-sala" data-gruppo={s.group_id} role="status">
          <span dir="auto">{s.nome || testi.gruppoSenzaNome}</span>: {testi.salaAncoraAperta}
          <button type="button" onClick={azione(() => apriGruppo(s.group_id))}>{testi.apri}</button>
          <button type="button" onClick={() => mettiSale(sale.filter((x) => x.group_id !== s.group_id))}>{testi.hoCapito}</button>
        </p>
      ))}
    </>
  );
};
