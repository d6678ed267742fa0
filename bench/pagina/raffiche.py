#!/usr/bin/python3
"""The desktop program's memory as it receives: started on a store of a thousand chats and 100,000
messages, Bruno's chat open, five bursts of 10,000 received into it, 30 s of rest after each.

    raffiche.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--chat N] [--messaggi N] [--lunga N]
                [--ricevuti N] [--raffiche N] [--riposo S]

--chat is how many chats the store holds (1,000), --messaggi how many messages they hold (100,000),
--lunga how many of those are Bruno's chat (10,000), --ricevuti how long each burst is (10,000),
--raffiche how many bursts come (5), --riposo the seconds of rest before each reading (30).

The store is filled as bench/pagina/mille_chat.py fills it, then the program is started again on
it, so that what it holds is what a program that starts on such a store holds. Each reading gives
the program's own private memory, the PSS of the program with every WebKit process it started, and
the private memory of its web process, idle (the chat open, before the first burst) and after each
burst, printed as a table with the machine's load, and beside it the goals: after the last burst
the program's private memory within 15% of its idle figure, and the program with its WebKit
processes at most 250 MiB of PSS. The PSS shares the library pages among every process that maps
them, other programs' WebKit processes included; on a shared machine it reads lower than alone.
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from mille import banco, figure, list_shown, load, memory, open_chat, received_burst, start_filled  # noqa: E402
from banco import Desktop  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
options = sys.argv[5:]


def option(name, default):
    return int(options[options.index(name) + 1]) if name in options else default


chats, messages, long_chat = option("--chat", 1000), option("--messaggi", 100_000), option("--lunga", 10_000)
burst, bursts, rest = option("--ricevuti", 10_000), option("--raffiche", 5), option("--riposo", 30)
PRIVATE_GOAL = 0.15
PSS_GOAL_MIB = 250
banco.prepare(program, engine_program, output, "morvane-desktop-raffiche-")


def reading(pid):
    """The program's private memory, the PSS of it and its WebKit processes, and its web process's
    private memory, in MiB."""
    parts = memory(pid)
    own = sum(private for name, _, private in parts if name == "morvane-desktop")
    web = sum(private for name, _, private in parts if name.startswith("WebKitWebProces"))
    return own, sum(pss for _, pss, _ in parts), web


def main():
    url, ca = start_service(service_program, banco.work, banco.processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    try:
        device, bruno, anna_address, bruno_address = start_filled(a, url, ca, chats, messages, long_chat)
        a.stop()
        a.start()
        list_shown(a, chats)
        open_chat(a, bruno_address)
        time.sleep(rest)
        points = [("idle", *reading(a.pid()), load())]
        figure(f"idle, {chats} chats and {messages} messages, Bruno's chat of {long_chat} open")
        for n in range(1, bursts + 1):
            to_page, _, held, batches = received_burst(a, url, ca, device, bruno, anna_address, burst, f"raffica{n}")
            figure(f"burst {n}: {burst} in {to_page / 1000:.1f} s from the service to the page's last row, "
                   f"in {batches['lotti']} batches; the history holds {held} rows")
            time.sleep(rest)
            points.append((f"after {n * burst:,}", *reading(a.pid()), load()))
        print(f"\n{'point':<16}{'program private':>17}{'program + WebKit PSS':>22}{'web process private':>21}", flush=True)
        for name, own, pss, web, at in points:
            print(f"{name:<16}{own:>13.1f} MiB{pss:>18.1f} MiB{web:>17.1f} MiB   ({at})", flush=True)
        _, idle_own, _, _, _ = points[0]
        _, last_own, last_pss, _, _ = points[-1]
        figure(f"after {bursts * burst:,} received and {rest} s: program private {last_own / idle_own - 1:+.0%} of idle "
               f"(goal within {PRIVATE_GOAL:.0%}), program + WebKit {last_pss:.0f} MiB PSS (goal <= {PSS_GOAL_MIB})")
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)
