#!/usr/bin/python3
"""The desktop program with a thousand chats, in its real window: its start to a shown chat list,
its memory, and the rate at which it takes messages into a long chat with the window open.

Anna's window is linked to her account; her phone, an engine client on the same account, takes as
contacts the accounts the test service makes in one go (genuine accounts, each with its signed
device list and prekeys) and Bruno, an engine client of his own. The phone writes each chat's
history straight into its store, Bruno's the longest, and sends the whole history to her window.
Then: the window started again a few times on that store, each time from the program's start to
the frame that shows the chat list holding every chat, and where that time went; the memory of the program and
its WebKit processes (the PSS of each) once idle; Bruno's chat opened and Bruno writing a burst into it, from his first send
to the frame that shows his last row at the bottom of the history; the memory again.

    mille_chat.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--chat N] [--messaggi N]
                  [--lunga N] [--ricevuti N] [--avvii N] [--base PROGRAM]

--chat is how many chats the window holds (1,000), --messaggi how many messages they hold
(100,000), --lunga how many of those are Bruno's chat (10,000), --ricevuti how long Bruno's burst
is (10,000), --avvii how many starts are timed (3). --base names another build of the program
(an earlier one): its starts are timed on the same store, in turn with this one's. The figures are
printed with the machine's load beside them and the start's goal, held to no limit.

Where a start went on this 15-core machine, shared with other builds, medians of five starts, an
earlier build (the base) in turn with this one on the same store, in ms; two steps, each a pair
of runs (the second step's second run at a load of 18):

                                            window made first,      list asked before
                                            software GL kept out    the chats' view is drawn
    split                                   base      this build    base      this build
    the program to its web process started   250-260   140-150       140-180   140-180
    the web process to the page asked        181-182   178-188       170-210   181-239
    the page's script                         51-54     48-56         55-65     49-61
    the chat list read                       159-171   160-178       180-232   129-161
    the list drawn                            69-76     69-74         79-95     74-77
    start to the shown list                  713-758   601-646       634-808   569-710

In the first step the base made the window after the core had opened and let GDK and WebKit load
Mesa's software rasterizer in the program's own process. In the second the page asked for the
passphrase's state and whether the account is registered, then drew the chats' view, whose effects
wait for its first frame, then listened to the core's events and only once that was answered asked
for the list; now the listening and the list are asked for together as soon as the chats may be
shown. The list command itself is some 70 ms of the core's (the hidden chats' set opens every
contact; each chat's summary reads its last row and counts), then some 20 ms to carry and parse
its answer. The rest is WebKit's: the program enters `main` some 85 ms after it starts, most of
it the dynamic linker binding WebKit's libraries; a web process links for some 65 ms and opens an
EGL display of its own (it stops without one) before it asks for the page.

A third step, one run at a load of 5: base 561, this build 461 ms (the page's script 47 -> 38, the
list read 122 -> 91, the list drawn 72 -> 7). The chat list now draws only the lines near its view,
each telling its place and the list's length, so the start styles, lays out and paints one screen
of lines, not a thousand: the list counts as shown once its first line tells it holds every chat.
The history's day and time formatters are made when first used: the first one made loaded the
locale's data, some 10 ms of the page's script, for a start that shows no date.

Bruno's burst goes out while the service holds the deliveries: his client's `scrivi` answers once
the text is out, one message at a time (the driver hands it every command at once, so it never
waits on the driver). Each message reads Anna's device list, is sealed and posted for each of her
three devices in turn (the primary device the service made for her account, her window, and her
phone, which fetches nothing) and then goes as a copy to Bruno's own primary device. It went at 71
a second while each of those requests made the service write her whole account record again,
every prekey of every device, into its file; it now goes at about 240 (one run, load 4). What is
left is mostly the client's: some 3.2 ms of its CPU a message (a quarter of it in its store: the
row, the seals and their sessions synced, the outbox) in series with the service's 1.7 ms for the
message's requests. `bench-e2e`, to a contact with one device, sends at about 450-500. A later
machine, on which `bench-e2e` sends at 810-820, runs the burst at 346-361 a second (two runs).
"""
import json
import os
import pathlib
import ssl
import statistics
import sys
import threading
import time
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "desktop"))
import banco  # noqa: E402
from banco import Desktop, EngineClient, link, wait_for  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
options = sys.argv[5:]


def option(name, default):
    return int(options[options.index(name) + 1]) if name in options else default


chats, messages, long_chat = option("--chat", 1000), option("--messaggi", 100_000), option("--lunga", 10_000)
burst, starts = option("--ricevuti", 10_000), option("--avvii", 3)
base = options[options.index("--base") + 1] if "--base" in options else None
START_GOAL_MS = 500
assert chats >= 2 and messages >= long_chat + chats - 1, "every other chat needs a message"
banco.prepare(program, engine_program, output, "morvane-desktop-mille-chat-")
work = banco.work

# The history's arrival, and the frame that shows a change, as the long chat stage finds them.
TOOLS = """
    window.__cronologia = [];
    window.morvane.ascolta('nucleo-eventi', (eventi) => {
      for (const e of eventi) if (e.type === 'cronologia_ricevuta') window.__cronologia.push(e);
    });
"""
# Calls back with the wall clock of the first painted frame in which READY holds.
PAINTED = """
    const fatto = arguments[arguments.length - 1];
    const giro = () => {
      if (!(READY)) return requestAnimationFrame(giro);
      const dopo = new MessageChannel();
      dopo.port1.onmessage = () => fatto(performance.timeOrigin + performance.now());
      dopo.port2.postMessage(0);
    };
    requestAnimationFrame(giro);
"""


def painted(a, ready):
    """The wall clock, in ms, of the first painted frame in which the expression `ready` holds."""
    return a.driver.execute_async_script(PAINTED.replace("READY", ready))


def load():
    return "load " + " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])


def figure(text):
    print(f"{text:<72} ({load()})", flush=True)


def answers(client, commands, seconds):
    """Hands the client every command at once and waits for all their answers: the answers' texts,
    in order. One answer at a time through `do` would time the harness's polling."""
    verb = commands[0].split(" ", 1)[0]
    start = client.mark()
    for command in commands:
        client.process.stdin.write(command + "\n")
    client.process.stdin.flush()
    heads = (f"ok {verb}", f"errore {verb}")

    def all_answered():
        with client.lock:
            told = [line for line in client.lines[start:] if line.startswith(heads)]
        return told if len(told) == len(commands) else None
    told = wait_for(f"{client.name}: {len(commands)} {verb} answered", all_answered, seconds)
    wrong = [line for line in told if not line.startswith("ok ")]
    assert not wrong, wrong[:3]
    return [line[len(heads[0]):].strip() for line in told]


def boot_seconds():
    """The wall clock at boot, as /proc/stat tells it."""
    return next(int(line.split()[1]) for line in open("/proc/stat") if line.startswith("btime"))


def started_at(pid):
    """The wall clock, in ms, at which the process started (to the kernel's clock tick)."""
    ticks = int(pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    return (boot_seconds() + ticks / os.sysconf("SC_CLK_TCK")) * 1000


def family(pid):
    """The process and every process it started, theirs included: the WebKit processes."""
    parents = {}
    for proc in pathlib.Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                parents[int(proc.name)] = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                pass
    found, grown = {pid}, True
    while grown:
        more = {p for p, parent in parents.items() if parent in found} - found
        found |= more
        grown = bool(more)
    return sorted(found)


def process_name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def memory(pid):
    """The PSS and the private memory (USS), in MiB, of each process of the program's family, by its
    name. The PSS shares the library pages among every process mapping them, other programs' WebKit
    processes included; the private memory is the process's own whatever else runs."""
    out = []
    for p in family(pid):
        try:
            name = pathlib.Path(f"/proc/{p}/comm").read_text().strip()
            rollup = pathlib.Path(f"/proc/{p}/smaps_rollup").read_text()
        except OSError:
            continue
        kib = {line.split()[0]: int(line.split()[1]) for line in rollup.splitlines()[1:]}
        out.append((name, kib.get("Pss:", 0) / 1024, (kib.get("Private_Clean:", 0) + kib.get("Private_Dirty:", 0)) / 1024))
    return out


def report_memory(what, pid):
    parts = memory(pid)
    figure(f"memory {what}: PSS {sum(pss for _, pss, _ in parts):.1f} MiB, private {sum(own for _, _, own in parts):.1f} MiB")
    for name, pss, own in sorted(parts, key=lambda x: -x[1]):
        print(f"  {name:<24} PSS {pss:8.1f} MiB  private {own:8.1f} MiB", flush=True)


def list_shown(a):
    """The wall clock of the first frame that shows the chat list holding every chat: its lines in
    view drawn, the first telling the list's length (an earlier build drew every line)."""
    a.driver.set_script_timeout(300)
    return painted(a, "(() => { const l = document.querySelectorAll('#elenco-chat li[data-peer]'); "
                      f"return l.length >= {chats} || l[0]?.getAttribute('aria-setsize') === '{chats}'; }})()")


def window_device(url, ca):
    """The id of the device Anna's window is, the only one linked to her account so far."""
    context = ssl.create_default_context(cafile=str(ca))
    request = urllib.request.Request(f"{url}/v1/devices", headers={"x-qv-utente": "anna"})
    with urllib.request.urlopen(request, context=context) as r:
        devices = json.loads(r.read())["devices"]
    linked = [d["id"] for d in devices if d["name"] != "principale"]
    assert len(linked) == 1, devices
    return linked[0]


def make_store(url, ca, a):
    """The phone's contacts and chats, sent to the window: Bruno's client and the addresses."""
    phone = EngineClient("anna-telefono", url, ca)
    anna_address = phone.link(url, ca, "anna")
    control(url, ca, "account?utente=bruno")
    bruno = EngineClient("bruno", url, ca)
    bruno_address = bruno.link(url, ca, "bruno")
    assert phone.do("accetta " + bruno.do("invito Bruno")) == bruno_address
    heard = bruno.mark()
    phone.do(f"scrivi {bruno_address} ciao Bruno")
    bruno.event("ricevuto", "corpo=ciao Bruno", start=heard)
    # Bruno writes to the window before it writes to him (its read marks), so that the burst is
    # measured on the session he began, not on the settling of two begun at once.
    bruno.do(f"scrivi {anna_address} ciao Anna")
    wait_for("Bruno's first message in Anna's window", lambda: a.driver.execute_script(
        "return [...document.querySelectorAll('#elenco-chat li .anteprima')].some((x) => x.textContent === 'ciao Anna')"))

    others = chats - 1
    t0 = time.monotonic()
    invites = json.loads(control(url, ca, f"account-in-blocco?prefisso=amico&quanti={others}"))
    made = time.monotonic() - t0
    figure(f"the service made {others} accounts in {made:.2f} s: {others / made:.0f} a second")
    t0 = time.monotonic()
    addresses = answers(phone, ["accetta " + invite for invite in invites], 1800)
    taken = time.monotonic() - t0
    figure(f"the phone took them as contacts in {taken:.2f} s: {others / taken:.0f} chats a second")

    each, rest = divmod(messages - long_chat, others)
    counts = [each + (1 if i < rest else 0) for i in range(others)]
    t0 = time.monotonic()
    answers(phone, [f"semina-chat {address} {n}" for address, n in zip(addresses, counts)] +
            [f"semina-chat {bruno_address} {long_chat}"], 1800)
    figure(f"the phone wrote {messages} messages into {chats} chats in {time.monotonic() - t0:.1f} s")
    t0 = time.monotonic()
    phone.do("trasferisci", 1800)
    received = wait_for("the history in Anna's window", lambda: a.driver.execute_script(
        "return window.__cronologia[0]"), 1800)
    figure(f"the window took in {received['messaggi']} messages of history in {time.monotonic() - t0:.1f} s")
    assert int(received["messaggi"]) >= messages, received
    # Its work is done: it takes no share of the machine while the window is measured.
    phone.process.terminate()
    phone.process.wait()
    return bruno, anna_address, bruno_address


# Where a start went, as the page's clock tells it: when the web process asked for the page, when
# the page's script had run, and when the first reading of the chat list came back (the page's mark).
SPLIT = """
    const n = performance.getEntriesByType('navigation')[0];
    const elenco = performance.getEntriesByName('elenco-letto')[0];
    return {pagina: performance.timeOrigin, script: performance.timeOrigin + n.domContentLoadedEventEnd,
            elenco: elenco ? performance.timeOrigin + elenco.startTime : null};
"""


def timed_start(a):
    """One start, from the program's start to the frame that shows the whole list, in ms, with its
    split: to the web process started (the program's own start), to the page asked for, to the
    page's script run, to the chat list read, to the list drawn."""
    a.stop()
    a.start()
    shown = list_shown(a)
    begun = started_at(a.pid())
    at = a.driver.execute_script(SPLIT)
    read = at["elenco"] if at["elenco"] is not None else shown
    web = min(started_at(p) for p in family(a.pid()) if process_name(p).startswith("WebKitWebProces"))
    return shown - begun, (web - begun, at["pagina"] - web, at["script"] - at["pagina"], read - at["script"], shown - read)


def timed_starts(a):
    """The starts of each build, in turn (the base's first, when there is one), and the medians of
    each one's times and split, printed with the goal. This build's times, in ms."""
    builds = ([("base", base)] if base else []) + [("this build", banco.program)]
    own = banco.program
    times, splits = {name: [] for name, _ in builds}, {name: [] for name, _ in builds}
    try:
        for _ in range(starts):
            for name, path in builds:
                banco.program = path
                took, split = timed_start(a)
                times[name].append(took)
                splits[name].append(split)
                figure(f"  {name}: start to the list of {chats} chats shown: {took:.0f} ms")
    finally:
        banco.program = own
    if base:
        # The window is left to this build for what follows.
        timed_start(a)
    for name, _ in builds:
        parts = [statistics.median(s[i] for s in splits[name]) for i in range(5)]
        figure(f"{name}: start to a shown list of {chats} chats, {messages} messages: median "
               f"{statistics.median(times[name]):.0f} ms of {starts} (goal <= {START_GOAL_MS} ms)")
        figure(f"  split (medians): the program to its web process started {parts[0]:.0f} ms, to the page asked "
               f"{parts[1]:.0f} ms, the page's script {parts[2]:.0f} ms, the list read {parts[3]:.0f} ms, "
               f"the list drawn {parts[4]:.0f} ms")
    return times["this build"]


def taken_by(url, ca, device):
    """The message frames the service took for Anna's window."""
    return int(control(url, ca, f"messaggi-presi?utente=anna&dispositivo={device}"))


def received_burst(a, url, ca, device, bruno, anna_address, bruno_address):
    """Bruno's chat opened and his burst held at the service until all of it is there, then let go:
    the ms from the service's sending to the frame that shows his last row at the bottom of the
    history, and his client's own ms to send the burst."""
    a.driver.execute_script(
        "document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`).click()", bruno_address)
    wait_for("Bruno's chat open", lambda: a.driver.execute_script(
        "return document.querySelectorAll('#storia li[data-uid]').length > 0"))
    a.driver.execute_script("""
        const s = document.getElementById('storia');
        window.__inFondo = setInterval(() => { s.scrollTop = s.scrollHeight; }, 50);
        // The batches of the core's events the page is handed, and the messages in them.
        window.__lotti = {lotti: 0, messaggi: 0};
        window.morvane.ascolta('nucleo-eventi', (eventi) => {
          window.__lotti.lotti++;
          window.__lotti.messaggi += eventi.filter((e) => e.type === 'message_received').length;
        });
    """)
    before = taken_by(url, ca, device)
    control(url, ca, "trattieni-consegne?attivo=1")
    t0 = time.monotonic()
    answers(bruno, [f"scrivi {anna_address} raffica {i}" for i in range(burst)], 1800)
    sender = time.monotonic() - t0
    # At least: a message of the account's own may come to the window meanwhile.
    wait_for("the burst at the service", lambda: taken_by(url, ca, device) >= before + burst, 300)
    released = []

    def let_go():
        released.append(time.time() * 1000)
        control(url, ca, "trattieni-consegne?attivo=0")
    # Let go from aside, the page already waiting for the frame: a row drawn before the wait
    # began would be timed late, never early.
    letting = threading.Thread(target=let_go)
    a.driver.set_script_timeout(1800)
    letting.start()
    shown = painted(a, "[...document.querySelectorAll('#storia li[data-uid] .corpo')].at(-1)?.textContent === "
                       f"{json.dumps(f'raffica {burst - 1}')}")
    letting.join()
    a.driver.execute_script("clearInterval(window.__inFondo)")
    held = a.driver.execute_script(
        "return Number(document.querySelector('#storia li[data-uid]').getAttribute('aria-setsize'))")
    batches = a.driver.execute_script("return window.__lotti")
    return shown - released[0], sender, held, batches


def main():
    url, ca = start_service(service_program, work, banco.processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    try:
        a.start()
        link(a, url, ca, "anna")
        device = window_device(url, ca)
        a.driver.set_window_size(1024, 700)
        a.driver.execute_script(TOOLS)
        bruno, anna_address, bruno_address = make_store(url, ca, a)
        list_shown(a)
        timed_starts(a)
        report_memory("idle", a.pid())
        to_page, sender, held, batches = received_burst(a, url, ca, device, bruno, anna_address, bruno_address)
        figure(f"Bruno's client sent {burst} in {sender:.1f} s: {burst / sender:.0f} a second")
        figure(f"{burst} received into a chat of {long_chat}: {burst / to_page * 1000:.0f} a second from the service "
               f"to the page's last row ({to_page / 1000:.2f} s)")
        figure(f"  the page was handed {batches['messaggi']} of them in {batches['lotti']} batches of events; "
               f"it holds {held} rows")
        assert batches["messaggi"] >= burst, (batches, burst)
        report_memory(f"after {burst} received", a.pid())
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)
