#!/usr/bin/python3
"""A long chat in the window: paged back to its first message one page at a time, and the reader
left where they are when a message comes in.

Anna's window is linked to her account; her phone, an engine client on the same account, becomes
Bruno's contact through his invite, writes a long chat with him straight into its store and sends
the whole history to her other devices. Anna's window opens the chat on its newest rows; each
scroll to the top puts in exactly the page before the oldest row held, in order, down to the
chat's first message. The list draws only the rows near its view, each telling its place in the
history and the history's length: the rows drawn are read by their places, and the whole history,
once paged back, by walking the list from its top to its bottom. With the view on older messages
Bruno writes: the first row in view, and its distance from the top of the list, are the same
before and after his row comes in. The phone holds more chats besides Bruno's than the window's
chat list draws at once: scrolled down as a reader scrolls its column, the list brings every chat
into view at its place, and the last is opened by a click on its line.

    storia_lunga_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--messaggi N] [--tempi]

--messaggi sets how long the seeded chat is (400 by default: eight pages and a short one);
--tempi prints, for the opening and for each page, the time from the click or the scroll to the
frame that shows the new rows, cut into the wait for the history command, the command, the
drawing of its rows and the paint. The figures are printed, never held to a limit.
"""
import json
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, describe, link, long_chat_on_phone, stage_shots, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
options = sys.argv[5:]
messages = int(options[options.index("--messaggi") + 1]) if "--messaggi" in options else 400
print_times = "--tempi" in options
banco.prepare(program, engine_program, output, "morvane-desktop-storia-lunga-")
work, processes = banco.work, banco.processes
# The page the window asks for as the reader scrolls up.
PAGE = 50
# The chats beside Bruno's, one message each: several screens of the chat list.
OTHERS = 60

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("2-aperta", "the long chat opened on its newest rows")
describe("3-inizio", "the long chat paged back to its first message")
describe("4-fermo", "the view on older messages, left where it was by Bruno's new message")
describe("5-ultima-chat", "the chat list scrolled to its bottom and its last chat opened")

# What the page is timed and read by: the history command's round trips at the bridge, the last
# change to the page's elements (once the page has drawn and placed them), and the frame that
# shows a change, found by waiting for the change, then for that frame's paint.
TOOLS = """
    window.__comandi = [];
    const in_corso = new Map();
    document.addEventListener('morvane-invoca', (e) => {
      if (e.detail.nome !== 'qv_client_messages_before') return;
      const giro = {da: performance.now()};
      in_corso.set(e.detail.callback, giro);
      in_corso.set(e.detail.errore, giro);
    });
    document.addEventListener('morvane-risposta', (e) => {
      const giro = in_corso.get(Number(e.detail.slice(0, e.detail.indexOf('\\n'))));
      if (giro === undefined || giro.a !== undefined) return;
      giro.a = performance.now();
      window.__comandi.push(giro);
    });
    window.__cambiato = 0;
    new MutationObserver(() => { window.__cambiato = performance.now(); })
      .observe(document.body, {childList: true, subtree: true});
    window.__cronologia = [];
    window.morvane.ascolta('nucleo-eventi', (eventi) => {
      for (const e of eventi) if (e.type === 'cronologia_ricevuta') window.__cronologia.push(e);
    });
    window.__righe = () => [...document.querySelectorAll('#storia li[data-uid]')];
    // The rows the history holds, as its rows drawn count them, and the drawn ones by their place.
    window.__tenute = () => Number(window.__righe()[0]?.getAttribute('aria-setsize') ?? 0);
    window.__posti = () => window.__righe().map((li) => [Number(li.getAttribute('aria-posinset')), li.dataset.uid]);
    const cimaDi = (s, li) => li.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop;
    // Every row held, by its place: the list walked down from its top, each frame taking the rows
    // drawn and bringing the last of the unbroken run read from the first row to the view's top.
    window.__tutte = (fatto) => {
      const s = document.getElementById('storia'), viste = new Map();
      s.scrollTop = 0;
      let letti = 0;
      const giro = () => {
        for (const [n, uid] of window.__posti()) viste.set(n, uid);
        while (viste.has(letti + 1)) letti++;
        if (!window.__righe().length || letti === window.__tenute()) return fatto([...viste].sort((x, y) => x[0] - y[0]));
        const ultima = window.__righe().find((li) => li.getAttribute('aria-posinset') === String(letti));
        if (ultima) s.scrollTop = Math.max(s.scrollTop, cimaDi(s, ultima));
        requestAnimationFrame(giro);
      };
      requestAnimationFrame(giro);
    };
    // Calls back once `fatto()` holds in a frame and that frame is painted: the time since `t0`,
    // and the times since `t0` of the history commands and of the last change to the elements.
    window.__dipinto = (t0, fatto, richiamo) => {
      const c0 = window.__comandi.length;
      const giro = () => {
        if (!fatto()) return requestAnimationFrame(giro);
        const dopo = new MessageChannel();
        dopo.port1.onmessage = () => richiamo({ms: performance.now() - t0, cambiato: window.__cambiato - t0,
          comandi: window.__comandi.slice(c0).map((c) => [c.da - t0, c.a - t0])});
        dopo.port2.postMessage(0);
      };
      requestAnimationFrame(giro);
    };
    // The first row in view and how far its top lies below the list's, as drawn; null with none drawn there.
    window.__inVista = () => {
      const s = document.getElementById('storia'), r = s.getBoundingClientRect();
      const li = window.__righe().find((x) => x.getBoundingClientRect().bottom > r.top && x.getBoundingClientRect().top < r.bottom);
      return li ? {uid: li.dataset.uid, scarto: li.getBoundingClientRect().top - r.top} : null;
    };
"""


def seeded_history(url, ca, a):
    """Bruno and Anna's phone made contacts, the long chat written into the phone's store and sent
    to her devices: the count of rows the window's core took in, and Bruno's client."""
    bruno, phone, anna_address, bruno_address = long_chat_on_phone(url, ca, messages)
    for invite in json.loads(control(url, ca, f"account-in-blocco?prefisso=amico&quanti={OTHERS}")):
        assert phone.do(f"semina-chat {phone.do('accetta ' + invite)} 1") == "messaggi=1"
    phone.do("trasferisci", 300)
    received = wait_for("the history in Anna's window", lambda: a.driver.execute_script("return window.__cronologia[0]"),
                        300)
    return int(received["messaggi"]), bruno, anna_address, bruno_address


def open_chat(a, peer):
    """Opens the chat from the list: the time to the frame that shows its rows, the command times, the
    rows held, and the drawn ones' places and uids."""
    wait_for("Bruno's chat in Anna's list", lambda: a.driver.execute_script(
        "return !!document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`)", peer))
    return a.driver.execute_async_script("""
        const [peer, fatto] = arguments;
        const t0 = performance.now();
        document.querySelector(`#elenco-chat li[data-peer="${peer}"]`).click();
        window.__dipinto(t0, () => window.__righe().length > 0, (tempi) => fatto(
          {...tempi, tenute: window.__tenute(), posti: window.__posti()}));
    """, peer)


def page_back(a, held):
    """Scrolls to the top of the list: the time to the frame that shows more rows held, the command
    times, the rows held, and the drawn ones' places and uids."""
    return a.driver.execute_async_script("""
        const [prima, fatto] = arguments;
        const t0 = performance.now();
        document.getElementById('storia').scrollTop = 0;
        window.__dipinto(t0, () => window.__tenute() !== prima, (tempi) => fatto(
          {...tempi, tenute: window.__tenute(), posti: window.__posti()}));
    """, held)


def drawn_in_place(step, held, seam):
    """The rows drawn are one unbroken run of the rows held, each at its place, and the run crosses
    `seam`: the rows at places seam and seam + 1 are both drawn."""
    places = [n for n, _ in step["posti"]]
    assert places == list(range(places[0], places[0] + len(places))), places
    wrong = [(n, uid, held[n - 1]) for n, uid in step["posti"] if n > len(held) or held[n - 1] != uid]
    assert not wrong, wrong[:3]
    assert places[0] <= seam < places[-1], (seam, places[0], places[-1])


def page_to_the_first(a, uids, seeded):
    """Each scroll to the top puts in the page before the oldest row held, and only that page,
    until the chat's first message; the list then says it starts there. The steps' figures."""
    steps = []
    while uids[0] != seeded[0]:
        first = seeded.index(uids[0])
        step = page_back(a, len(uids))
        expected = seeded[max(0, first - PAGE):first]
        assert step["tenute"] == len(uids) + len(expected), (step["tenute"], len(uids), len(expected))
        # The page's newest rows are drawn above the row that was first, which stays in view.
        drawn_in_place(step, expected + uids, len(expected))
        uids = expected + uids
        steps.append((len(uids), step))
    walked = a.driver.execute_async_script("window.__tutte(arguments[0])")
    assert [n for n, _ in walked] == list(range(1, len(uids) + 1)), f"{len(walked)} places walked of {len(uids)}"
    held = [uid for _, uid in walked]
    assert held == uids, "the rows held changed while paging back"
    assert held[:len(seeded)] == seeded and len(set(held)) == len(held), (len(held), held[len(seeded):])
    # The walk left the view at the newest rows: back to the start, drawn, for what is shown of it.
    top = a.driver.execute_async_script("""
        const fatto = arguments[0], s = document.getElementById('storia');
        s.scrollTop = 0;
        window.__dipinto(performance.now(), () => window.__posti()[0]?.[0] === 1 && s.scrollTop === 0,
          () => fatto(s.querySelector('li.inizio')?.textContent));
    """)
    assert top == "Inizio della chat", top
    return steps


def last_chat_reached(a, chats):
    """Scrolls the chats' column down a screen at a time, as a reader does, to its bottom: every chat
    comes into view once, at its place in the list, which holds them all though it draws only those
    near its view. The last is opened by a click on its line. Its address."""
    wait_for("every chat in Anna's list", lambda: a.driver.execute_script(
        "return document.querySelector('#elenco-chat li[data-peer]')?.getAttribute('aria-setsize')") == str(chats))
    placed, seen, drawn_at_once = {}, set(), 0
    while True:
        lines, bottom = a.driver.execute_async_script("""
            const fatto = arguments[0], colonna = document.querySelector('#elenco-chat').closest('aside');
            const vista = colonna.getBoundingClientRect();
            const righe = () => [...document.querySelectorAll('#elenco-chat li[data-peer]')];
            // The lines in the column's view, once a frame has drawn the scroll.
            requestAnimationFrame(() => requestAnimationFrame(() => fatto([
              righe().map((li) => [Number(li.getAttribute('aria-posinset')), li.dataset.peer,
                li.getBoundingClientRect().bottom > vista.top && li.getBoundingClientRect().top < vista.bottom]),
              colonna.scrollTop + colonna.clientHeight >= colonna.scrollHeight - 1])));
        """)
        drawn_at_once = max(drawn_at_once, len(lines))
        for place, peer, in_view in lines:
            assert placed.setdefault(place, peer) == peer, (place, placed[place], peer)
            if in_view:
                seen.add(place)
        assert any(in_view for *_, in_view in lines), "no line drawn in the column's view"
        if bottom:
            break
        a.driver.execute_script("const c = document.querySelector('#elenco-chat').closest('aside'); "
                                "c.scrollTop += c.clientHeight * 0.8")
    assert seen == set(range(1, chats + 1)) and len(set(placed.values())) == chats, sorted(seen)
    assert drawn_at_once < chats, f"the list drew all {chats} chats at once"
    last = placed[chats]
    a.driver.find_element(By.CSS_SELECTOR, f'#elenco-chat li[data-peer="{last}"]').click()
    wait_for("the last chat open", lambda: a.driver.execute_script(
        "return document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`)?.classList.contains('aperta')"
        " && !document.getElementById('conversazione').hidden", last))
    return last


def stays_put(a, bruno, anna_address):
    """With the view halfway up the chat, a message from Bruno leaves its first row where it was; the
    message is then the newest row, at the bottom."""
    before, held = a.driver.execute_async_script("""
        const fatto = arguments[0], s = document.getElementById('storia');
        s.scrollTop = Math.floor(s.scrollHeight / 2);
        window.__dipinto(performance.now(), () => window.__inVista(), () => fatto([window.__inVista(), window.__tenute()]));
    """)
    bruno.do(f"scrivi {anna_address} mentre leggi")
    after = a.driver.execute_async_script("""
        const [tenute, fatto] = arguments;
        window.__dipinto(performance.now(), () => window.__tenute() === tenute + 1, () => fatto(window.__inVista()));
    """, held)
    assert after == before, f"the view moved: {before} before Bruno's message, {after} after"
    newest = a.driver.execute_async_script("""
        const fatto = arguments[0], s = document.getElementById('storia');
        s.scrollTop = s.scrollHeight;
        const ultima = () => window.__righe().at(-1);
        window.__dipinto(performance.now(), () => ultima()?.getAttribute('aria-posinset') === String(window.__tenute()),
          () => fatto(ultima().querySelector('.corpo')?.textContent));
    """)
    assert newest == "mentre leggi", newest
    return before


def summary(name, times):
    ordered = sorted(times)
    p95 = ordered[min(len(ordered) - 1, int(0.95 * len(ordered)))]
    return (f"{name:<40} n={len(times):>4}  median {statistics.median(times):7.1f} ms  p95 {p95:7.1f} ms  "
            f"max {ordered[-1]:7.1f} ms")


def phases(step):
    """A step's time cut where the history commands began and ended and where the elements last
    changed: before the command, the command, the drawing of its rows, the frame's paint. Where a
    step asked for more than one page, the commands' spans are summed."""
    commands = step["comandi"]
    command = sum(end - start for start, end in commands)
    return {"before the command": commands[0][0], "the history command": command,
            "drawing its rows": step["cambiato"] - commands[-1][1], "to the frame painted": step["ms"] - step["cambiato"]}


def report(opening, steps, total):
    print(f"a chat of {total} rows in the window, pages of {PAGE}: from the action to the frame that shows the rows",
          flush=True)
    print(summary("opening: click to first paint", [opening["ms"]]), flush=True)
    for part, ms in phases(opening).items():
        print(summary(f"  {part}", [ms]), flush=True)
    print(summary("scrolling: one page back", [step["ms"] for _, step in steps]), flush=True)
    cut = [phases(step) for _, step in steps]
    for part in cut[0]:
        print(summary(f"  {part}", [c[part] for c in cut]), flush=True)
    # The cost as the rows held grow: the pages by the fifth of the history they reach.
    fifth = max(1, -(-len(steps) // 5))
    for i in range(0, len(steps), fifth):
        part = steps[i:i + fifth]
        print(summary(f"  rows held {part[0][0] - PAGE}..{part[-1][0]}", [step["ms"] for _, step in part]), flush=True)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    try:
        a.start()
        link(a, url, ca, "anna")
        a.driver.set_script_timeout(60)
        a.driver.set_window_size(1024, 700)
        a.driver.execute_script(TOOLS)
        total, bruno, anna_address, bruno_address = seeded_history(url, ca, a)
        assert total >= messages, (total, messages)
        seeded = [f"seme-{i}" for i in range(messages)]
        opening = open_chat(a, bruno_address)
        # The newest page: the seeded chat's last rows, then what was written live after them, the
        # newest drawn at the bottom.
        live = [u for _, u in opening["posti"] if not u.startswith("seme-")]
        newest = seeded[len(live) - PAGE:] + live
        assert opening["tenute"] == PAGE and opening["posti"][-1][0] == PAGE, (
            opening["tenute"], opening["posti"][-1:], f"history commands at {opening['comandi']} ms")
        drawn_in_place(opening, newest, PAGE - 1)
        stage_shots("2-aperta", a)
        steps = page_to_the_first(a, newest, seeded)
        assert len(steps) == -(-(messages - PAGE + len(live)) // PAGE), len(steps)
        stage_shots("3-inizio", a)
        kept = stays_put(a, bruno, anna_address)
        stage_shots("4-fermo", a)
        print(f"paged back {len(steps)} times to the first of {messages + len(live)} rows; the view stayed on {kept}",
              flush=True)
        last = last_chat_reached(a, OTHERS + 1)
        stage_shots("5-ultima-chat", a)
        print(f"scrolled the list of {OTHERS + 1} chats to its last, {last}, and opened it", flush=True)
        if print_times:
            report(opening, steps, messages + len(live))
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)
