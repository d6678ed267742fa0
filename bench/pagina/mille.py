"""What the benches of the desktop program with a thousand chats share: the store they fill through
Anna's phone (the service's accounts as her contacts, each chat's history written straight into the
phone's store and sent to her window), Bruno's burst into his open chat, the program's start dated
on the harness's own clocks, and the memory of the program and its WebKit processes."""
import json
import os
import pathlib
import ssl
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "desktop"))
import banco  # noqa: E402
from banco import EngineClient, link, wait_for  # noqa: E402
from servizio_di_prova import control  # noqa: E402

# The history's arrival, as the stage that fills the store finds it.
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


def boot_ms():
    """The wall clock, in ms, at the boot from which the kernel counts a process's start: the wall
    clock and the clock the kernel counts on (CLOCK_BOOTTIME) read side by side, the closest of a
    few pairs. /proc/stat tells it only to the whole second."""
    pairs = []
    for _ in range(5):
        before = time.time()
        boot = time.clock_gettime(time.CLOCK_BOOTTIME)
        after = time.time()
        pairs.append((after - before, (before + after) / 2 - boot))
    return min(pairs)[1] * 1000


def started_at(pid):
    """The wall clock, in ms, at which the process started (to the kernel's clock tick)."""
    ticks = int(pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    return boot_ms() + ticks / os.sysconf("SC_CLK_TCK") * 1000


def check_start_clock():
    """How far the start of a process the harness starts itself, as `started_at` dates it, lies from
    the harness's own wall clock read just before, in ms."""
    before = time.time() * 1000
    child = subprocess.Popen(["sleep", "5"])
    try:
        return started_at(child.pid) - before
    finally:
        child.kill()
        child.wait()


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
    processes included; the private memory is the process's own whatever else runs. Both count what
    the process holds in swap: a machine short of memory takes pages out of them, not out of use."""
    out = []
    for p in family(pid):
        try:
            name = pathlib.Path(f"/proc/{p}/comm").read_text().strip()
            rollup = pathlib.Path(f"/proc/{p}/smaps_rollup").read_text()
        except OSError:
            continue
        kib = {line.split()[0]: int(line.split()[1]) for line in rollup.splitlines()[1:]}
        pss = kib.get("Pss:", 0) + kib.get("SwapPss:", 0)
        own = kib.get("Private_Clean:", 0) + kib.get("Private_Dirty:", 0) + kib.get("Swap:", 0)
        out.append((name, pss / 1024, own / 1024))
    return out


def report_memory(what, pid):
    parts = memory(pid)
    figure(f"memory {what}: PSS {sum(pss for _, pss, _ in parts):.1f} MiB, private {sum(own for _, _, own in parts):.1f} MiB")
    for name, pss, own in sorted(parts, key=lambda x: -x[1]):
        print(f"  {name:<24} PSS {pss:8.1f} MiB  private {own:8.1f} MiB", flush=True)
    return parts


def list_shown(a, chats):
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


def make_store(url, ca, a, chats, messages, long_chat):
    """The phone's contacts and chats, sent to the window: Bruno's client and the addresses."""
    assert chats >= 2 and messages >= long_chat + chats - 1, "every other chat needs a message"
    a.driver.execute_script(TOOLS)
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


def start_filled(a, url, ca, chats, messages, long_chat):
    """Anna's window started, linked to her account and given the phone's chats: the id of her
    window's device, Bruno's client and the two addresses."""
    a.start()
    link(a, url, ca, "anna")
    device = window_device(url, ca)
    a.driver.set_window_size(1024, 700)
    return (device, *make_store(url, ca, a, chats, messages, long_chat))


def taken_by(url, ca, device):
    """The message frames the service took for Anna's window."""
    return int(control(url, ca, f"messaggi-presi?utente=anna&dispositivo={device}"))


def open_chat(a, peer):
    """The chat with `peer` opened in the window, its history shown."""
    a.driver.execute_script(
        "document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`).click()", peer)
    wait_for("the chat open", lambda: a.driver.execute_script(
        "return document.querySelectorAll('#storia li[data-uid]').length > 0"))


def received_burst(a, url, ca, device, bruno, anna_address, burst, label="raffica"):
    """Bruno's burst into his open chat, held at the service until all of it is there, then let go:
    the ms from the service's sending to the frame that shows his last row at the bottom of the
    history, his client's own ms to send the burst, the rows the history holds then, and the batches
    of events the page was handed with the messages in them."""
    a.driver.execute_script("""
        const s = document.getElementById('storia');
        window.__inFondo = setInterval(() => { s.scrollTop = s.scrollHeight; }, 50);
        // The batches of the core's events the page is handed, and the messages in them.
        window.__lotti = {lotti: 0, messaggi: 0};
        window.__contaLotti ??= window.morvane.ascolta('nucleo-eventi', (eventi) => {
          window.__lotti.lotti++;
          window.__lotti.messaggi += eventi.filter((e) => e.type === 'message_received').length;
        });
    """)
    before = taken_by(url, ca, device)
    control(url, ca, "trattieni-consegne?attivo=1")
    t0 = time.monotonic()
    answers(bruno, [f"scrivi {anna_address} {label} {i}" for i in range(burst)], 1800)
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
                       f"{json.dumps(f'{label} {burst - 1}')}")
    letting.join()
    a.driver.execute_script("clearInterval(window.__inFondo)")
    held = a.driver.execute_script(
        "return Number(document.querySelector('#storia li[data-uid]').getAttribute('aria-setsize'))")
    batches = a.driver.execute_script("return window.__lotti")
    assert batches["messaggi"] >= burst, (batches, burst)
    return shown - released[0], sender, held, batches
