// A multi-line composer: Enter sends, Shift+Enter breaks the line.
import {useEffect, useRef} from "preact/hooks";
import {testi} from "../testi";

export const Compositore = ({formId, campoId, segnaposto, invia, iniziale, bozza, scrive, cambia, children}: {
  formId: string;
  campoId: string;
  segnaposto: string;
  // Whether the text went: false gives it back to the field.
  invia: (testo: string) => Promise<boolean>;
  // A text put in the field when it changes: the message being edited.
  iniziale?: string | undefined;
  // A saved draft, read after the chat opened: it fills the field only if nothing was typed meanwhile.
  bozza?: string | undefined;
  // Told, at most once a second and once when the field empties, what is being typed.
  scrive?: (testo: string, attivo: boolean) => void;
  // Told every change of the text, the field emptied by a send included.
  cambia?: (testo: string) => void;
  children?: preact.ComponentChildren;
}) => {
  const campo = useRef<HTMLTextAreaElement>(null);
  const prima = useRef<string | undefined>(undefined);
  useEffect(() => {
    const t = campo.current;
    if (t && iniziale !== undefined) {
      t.value = iniziale;
      t.focus();
    } else if (t && prima.current !== undefined) {
      // The edit was given up: its text is not left to go out as a new message.
      t.value = "";
    }
    prima.current = iniziale;
  }, [iniziale]);
  useEffect(() => {
    if (bozza && campo.current && campo.current.value === "") campo.current.value = bozza;
  }, [bozza]);
  const ultimo = useRef(0);
  const digita = () => {
    const t = campo.current;
    if (t) cambia?.(t.value);
    if (!t || !scrive) return;
    const adesso = Date.now();
    if (t.value === "" || adesso - ultimo.current > 1000) {
      ultimo.current = adesso;
      scrive(t.value, t.value !== "");
    }
  };
  // The field empties at once, so that a send the service keeps waiting does not hold it; a send
  // that fails gives its text back unless something new was typed meanwhile.
  const manda = async () => {
    const t = campo.current;
    if (!t || !t.value.trim()) return;
    const testo = t.value;
    t.value = "";
    cambia?.("");
    scrive?.("", false);
    if (!(await invia(testo)) && t.value === "") {
      t.value = testo;
      cambia?.(testo);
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
