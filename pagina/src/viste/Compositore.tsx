// A multi-line composer: Enter sends, Shift+Enter breaks the line.
import {useEffect, useRef} from "preact/hooks";
import {primaDiChiudere} from "../ponte";
import {testi} from "../testi";

export const Compositore = ({formId, campoId, segnaposto, invia, iniziale, bozza, scrive, cambia, children}: {
  formId: string;
  campoId: string;
  segnaposto: string;
  // Whether the text went: false gives it back to the field.
  invia: (testo: string) => Promise<boolean>;
  // The text of the message being edited, while it is: the edit has the field to itself, and what
  // the field held before comes back when the edit ends.
  iniziale?: string | undefined;
  // A saved draft, read after the chat opened: it fills the field only if nothing was typed meanwhile.
  bozza?: string | undefined;
  // Told what is being typed: at most once a second, its last text always, and at once when the field empties;
  // what it gives is waited for when the program closes.
  scrive?: (testo: string, attivo: boolean) => Promise<unknown> | void;
  // Told every change of the text, the field emptied by a send included.
  cambia?: (testo: string) => void;
  children?: preact.ComponentChildren;
}) => {
  const campo = useRef<HTMLTextAreaElement>(null);
  // The draft set aside while an edit holds the field, which is never told as the draft: sent or
  // given up, the edit leaves the draft as it was.
  const aParte = useRef<string | null>(null);
  useEffect(() => {
    const t = campo.current;
    if (!t) return;
    if (iniziale !== undefined) {
      aParte.current ??= t.value;
      t.value = iniziale;
      t.focus();
    } else if (aParte.current !== null) {
      t.value = aParte.current;
      aParte.current = null;
    }
  }, [iniziale]);
  useEffect(() => {
    if (!bozza || !campo.current) return;
    if (aParte.current !== null) {
      if (aParte.current === "") aParte.current = bozza;
    } else if (campo.current.value === "") campo.current.value = bozza;
  }, [bozza]);
  // What is typed is told at most once a second: the last text of a burst at the burst's end, and
  // a text still waiting at once when the field goes away (another chat opened) or the program
  // closes, so that the draft kept is the whole text.
  const ultimo = useRef(0);
  const attesa = useRef<{timer: ReturnType<typeof setTimeout>; testo: string} | null>(null);
  const diScrive = useRef(scrive);
  diScrive.current = scrive;
  // The last text told, on its way to the engine: the close waits for it as for one still waiting.
  const detto = useRef<Promise<unknown> | void>(undefined);
  const dici = (testo: string) => {
    if (attesa.current) clearTimeout(attesa.current.timer);
    attesa.current = null;
    ultimo.current = Date.now();
    return (detto.current = diScrive.current?.(testo, testo !== ""));
  };
  const diQuelloInAttesa = () => (attesa.current ? dici(attesa.current.testo) : detto.current);
  useEffect(() => {
    const togli = primaDiChiudere(async () => diQuelloInAttesa());
    return () => {
      togli();
      void diQuelloInAttesa();
    };
  }, []);
  const digita = () => {
    const t = campo.current;
    if (t) cambia?.(t.value);
    if (!t || !scrive || aParte.current !== null) return;
    const resta = 1000 - (Date.now() - ultimo.current);
    if (t.value === "" || resta < 0) return dici(t.value);
    if (attesa.current) clearTimeout(attesa.current.timer);
    const testo = t.value;
    attesa.current = {timer: setTimeout(() => dici(testo), resta), testo};
  };
  // The field empties at once, so that a send the service keeps waiting does not hold it; a send
  // that fails gives its text back unless something new was typed meanwhile.
  const manda = async () => {
    const t = campo.current;
    if (!t || !t.value.trim()) return;
    const testo = t.value, bozza = scrive && aParte.current === null;
    t.value = "";
    cambia?.("");
    if (bozza) dici("");
    if (!(await invia(testo)) && t.value === "") {
      t.value = testo;
      cambia?.(testo);
      // The text given back is the chat's draft again.
      if (bozza) dici(testo);
    }
  };
  return (
    <form id={formId} class="compositore" onSubmit={(e) => { e.preventDefault(); void manda(); }}>
      <textarea id={campoId} ref={campo} rows={2} dir="auto" placeholder={segnaposto} autocomplete="off" onInput={digita}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
            e.preventDefault();
            void manda();
          }
        }} />
      <button id={formId === "scrivi" ? "invia" : "invia-gruppo"} type="submit">{testi.invia}</button>
      {children}
    </form>
  );
};
