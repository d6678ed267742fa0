import type {ComponentChildren} from "preact";

// A result line, read beside the control the person used.
export const Esito = ({id, testo}: {id: string; testo: string}) => <p id={id} class="esito" role="status" dir="auto">{testo}</p>;

/**
 * A panel's body over its result line: the body scrolls, and the line keeps a strip of its own at
 * the panel's foot, where it is read however far the body is scrolled, and never lies over a control
 * nor takes the click meant for one.
 */
export const ConEsito = ({id, testo, children}: {id: string; testo: string; children: ComponentChildren}) => (
  <>
    <div class="corpo-del-pannello">{children}</div>
    <Esito id={id} testo={testo} />
  </>
);
