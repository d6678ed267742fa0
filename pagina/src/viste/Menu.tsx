// A menu of actions behind one button: it opens on a click or from the keyboard (Enter or Space on
// its button) and closes on an action taken, on Escape or on a click elsewhere, so that what it
// holds takes no room.
import type {ComponentChildren} from "preact";
import {useEffect, useRef} from "preact/hooks";

export const Menu = ({id, etichetta, children}: {id: string; etichetta: string; children: ComponentChildren}) => {
  const menu = useRef<HTMLDetailsElement>(null);
  useEffect(() => {
    const fuori = (e: Event) => {
      const d = menu.current;
      if (d?.open && !d.contains(e.target as Node)) d.open = false;
    };
    document.addEventListener("pointerdown", fuori);
    return () => document.removeEventListener("pointerdown", fuori);
  }, []);
  return (
    <details id={id} class="menu" ref={menu} onClick={(e) => {
      // An action taken closes the menu; one that may ask something first keeps it open to ask.
      const b = (e.target as Element).closest("button");
      if (b && menu.current && !b.closest("form") && !b.hasAttribute("aria-haspopup")) menu.current.open = false;
    }} onKeyDown={(e) => {
      if (e.key !== "Escape" || !menu.current?.open) return;
      menu.current.open = false;
      menu.current.querySelector("summary")?.focus();
    }}>
      <summary aria-label={etichetta} title={etichetta}>⋯</summary>
      <div class="voci">{children}</div>
    </details>
  );
};
