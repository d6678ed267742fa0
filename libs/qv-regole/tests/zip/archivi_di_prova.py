"""Writes well-formed zip archives with Python's own zipfile, as an independent writer."""
import io
import sys
import zipfile

folder = sys.argv[1]


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in, so it writes data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


def lines(count):
    return "".join(f"riga {i} di un testo da comprimere\n" for i in range(count)).encode()


with zipfile.ZipFile(f"{folder}/semplice.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("leggimi.txt"), b"ciao, mondo\n")
    z.writestr("cartella/dati.txt", lines(200), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("cartella/", b"")

with zipfile.ZipFile(f"{folder}/commento.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", lines(3))
    z.comment = b"un commento"

with open(f"{folder}/descrittore.zip", "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("flusso.txt", lines(50))
        z.writestr("vuoto.txt", b"")
