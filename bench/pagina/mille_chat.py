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
printed with the machine's load beside them and the start's goal, held to no limit. A start is
dated from the kernel's record of the program's start, to its clock tick, on the clock the kernel
counts from boot, read by the harness beside its own wall clock (the boot time /proc/stat tells is
whole seconds, which put up to a second into the figure); the bench prints how far a process the
harness starts itself is dated from the harness's clock read just before.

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
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from mille import (banco, check_start_clock, family, figure, list_shown, open_chat, process_name,  # noqa: E402
                   received_burst, report_memory, start_filled, started_at)
from banco import Desktop  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
options = sys.argv[5:]


def option(name, default):
    return int(options[options.index(name) + 1]) if name in options else default


chats, messages, long_chat = option("--chat", 1000), option("--messaggi", 100_000), option("--lunga", 10_000)
burst, starts = option("--ricevuti", 10_000), option("--avvii", 3)
base = options[options.index("--base") + 1] if "--base" in options else None
START_GOAL_MS = 500
banco.prepare(program, engine_program, output, "morvane-desktop-mille-chat-")
work = banco.work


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
    shown = list_shown(a, chats)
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


def main():
    url, ca = start_service(service_program, work, banco.processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    try:
        device, bruno, anna_address, bruno_address = start_filled(a, url, ca, chats, messages, long_chat)
        list_shown(a, chats)
        figure(f"the start clock: a process the harness starts is dated {check_start_clock():+.1f} ms from the "
               "harness's own clock read before it")
        timed_starts(a)
        report_memory("idle", a.pid())
        open_chat(a, bruno_address)
        to_page, sender, held, batches = received_burst(a, url, ca, device, bruno, anna_address, burst)
        figure(f"Bruno's client sent {burst} in {sender:.1f} s: {burst / sender:.0f} a second")
        figure(f"{burst} received into a chat of {long_chat}: {burst / to_page * 1000:.0f} a second from the service "
               f"to the page's last row ({to_page / 1000:.2f} s)")
        figure(f"  the page was handed {batches['messaggi']} of them in {batches['lotti']} batches of events; "
               f"it holds {held} rows")
        report_memory(f"after {burst} received", a.pid())
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)
