"""The test service for the window tests: a child process on a store of its own, steered by POST."""
import re
import ssl
import time
import urllib.request

from esiti import Program


def start_service(program, work, processes, turn=False):
    """Starts the service in `work` and adds it to `processes`: its address and its CA's file.
    With `turn` the service starts its TURN server and its ICE answers name it. SIGTERM ends it
    cleanly, with 0."""
    out = work / "servizio.out"
    command = [program, "--archivio", str(work / "servizio.db")] + (["--turn", "1"] if turn else [])
    processes.append(Program("the test service", command, work / "servizio.err", stdout=open(out, "w")))
    deadline = time.monotonic() + 60
    while "-----END" not in (text := out.read_text()):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for the test service")
        time.sleep(0.2)
    url = re.search(r"^indirizzo=(\S+)", text, re.M).group(1)
    ca = work / "ca.pem"
    ca.write_text(text[text.index("-----BEGIN"):])
    return url, ca


def printed(work, name):
    """What the running service printed as `name=`."""
    return re.search(rf"^{name}=(\S+)", (work / "servizio.out").read_text(), re.M).group(1)


def name_list_key(work):
    """The root key of the signed list of service names."""
    return printed(work, "chiave_elenco")


def control(url, ca, path):
    context = ssl.create_default_context(cafile=str(ca))
    with urllib.request.urlopen(urllib.request.Request(f"{url}/prova/{path}", method="POST"), context=context) as r:
        return r.read().decode()
