// A panel's result line, brought into view each time it says something new.
import {useEffect, useRef} from "preact/hooks";
import {portaInVista} from "../logica/esito";

export const Esito = ({id, testo}: {id: string; testo: string}) => {
  const dove = useRef<HTMLParagraphElement>(null);
  useEffect(() => portaInVista(dove.current, testo), [testo]);
  return <p id={id} ref={dove} role="status" dir="auto">{testo}</p>;
};
