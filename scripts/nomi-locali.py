#!/usr/bin/env python3
"""Fails when two sources of one target keep a file-local name of the same name.

A unity build compiles several sources of a target as one translation unit, and which sources
share a batch changes as files come and go. So a name a source keeps to itself (in an anonymous
namespace, static, a namespace-scope constant or inline function of a source, a macro it
defines) must be unique within its target, whatever the batch: otherwise a later file in the
same batch meets a redefinition, or worse, silently calls the other file's overload. The sources
are read with universal-ctags. Usage:

    scripts/nomi-locali.py SOURCE...                the sources of one target (other files are
                                                     ignored)
    scripts/nomi-locali.py --batches N SOURCE...    for a target whose sources may not be
                                                     renamed (test programs): puts them in
                                                     batches of at most N, in their order, where
                                                     no two share a name; prints one
                                                     "batch source" a line
    scripts/nomi-locali.py --check-batches FILE     fails when two sources of one batch listed
                                                     in FILE, as --batches prints them, share a
                                                     name
"""

import collections
import json
import re
import shutil
import subprocess
import sys

SOURCE = re.compile(r"\.(cpp|cc|cxx)$")
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*$")
ANON = re.compile(r"(::)?__anon\w+")
# Namespace-scope definitions that keep internal linkage, or are inline, in a named namespace.
LOCAL_HEAD = re.compile(r"^/\^\s*(?:template\s*<.*>\s*)?(static|inline|constexpr|consteval|const)\b")
TYPE_KINDS = {"class", "struct", "union", "enum", "typedef"}
MEMBER_KINDS = {"member", "enumerator", "parameter", "local", "label"}


def tags(sources):
    out = subprocess.run(
        ["ctags", "--languages=C++", "--language-force=C++", "--kinds-C++=+pl", "--fields=+nKZsS", "--fields-C++=+{template}",
         "--extras=-q", "--output-format=json", "-f", "-", *sources],
        check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            yield tag


def file_local(tag):
    kind = tag.get("kind")
    if kind in MEMBER_KINDS or kind == "namespace" or kind == "prototype":
        return False
    if kind == "macro":
        return True
    if kind == "function" and MACRO_CALL.match(tag["name"]):
        return False  # `TEST_F(Suite, Case) {`, a macro's expansion that ctags reads as a function
    if tag.get("scopeKind", "namespace") != "namespace":
        return False  # a member of a class or an enumeration
    if "__anon" in tag.get("scope", "") or kind in TYPE_KINDS:
        return True  # a type a source defines is its own, named namespace or not
    return kind in {"function", "variable"} and bool(LOCAL_HEAD.match(tag.get("pattern", "")))


def specialisation(tag):
    # `template <> struct Record<T>`: one per type, not a name of the source's own.
    return tag["kind"] in TYPE_KINDS and re.search(rf"\b{re.escape(tag['name'])}\s*<", tag.get("pattern", ""))


def same_alias(tags_of_name):
    # The same type alias declared again in one scope is legal; an alias template is not.
    texts = {" ".join(t.get("pattern", "").split()) for t in tags_of_name}
    return (len(texts) == 1 and all(t["kind"] == "typedef" and "template" not in t for t in tags_of_name))


def collisions(sources):
    where = collections.defaultdict(list)
    inner = collections.defaultdict(list)
    for tag in tags(sources):
        if tag.get("scopeKind") == "function" and tag.get("kind") in {"local", "struct", "class", "typedef", "enum"}:
            inner[tag["name"]].append(tag)  # with -Wshadow, a local may not share a batched global's name
            continue
        if not file_local(tag) or tag["name"].startswith("operator") or specialisation(tag):
            continue
        scope = "" if tag["kind"] == "macro" else ANON.sub("", tag.get("scope", ""))
        name = f"{scope}::{tag['name']}" if scope else tag["name"]
        where[name].append(tag)
    for name, found in sorted(where.items()):
        if len({t["path"] for t in found}) > 1 and not same_alias(found):
            yield name, sorted(f"{t['path']}:{t['line']}" for t in found)
        bare = name.rsplit("::", 1)[-1]
        shadowed = [g for g in found if g["kind"] != "function" and g["kind"] != "macro"]
        shadows = [t for t in inner.get(bare, []) if shadowed and all(t["path"] != g["path"] for g in shadowed)]
        if shadows:
            yield f"{name} (and a local of that name)", sorted(f"{t['path']}:{t['line']}" for t in shadowed + shadows)


def sharing(found):
    """Each source, with the sources it shares a name with."""
    others = collections.defaultdict(set)
    for _, places in found:
        paths = {p.rsplit(":", 1)[0] for p in places}
        for path in paths:
            others[path] |= paths - {path}
    return others


def batches(sources, size):
    # First fit in the sources' order, so that a new file moves few others.
    made = []
    others = sharing(collisions(sources))
    for source in sources:
        for batch in made:
            if len(batch) < size and not others[source] & set(batch):
                batch.append(source)
                break
        else:
            made.append([source])
    return made


def report(found):
    for name, places in found:
        print(f"file-local name {name} is kept by several sources of the target, which a unity "
              f"batch would join: {', '.join(places)}")
    if found:
        print("give each a name of its own, or share one definition from a header")
        return 1
    return 0


def main(argv):
    if shutil.which("ctags") is None:
        print("nomi-locali: universal-ctags is missing (scripts/setup.sh installs it)", file=sys.stderr)
        return 2
    if argv[:1] == ["--batches"]:
        for n, batch in enumerate(batches([a for a in argv[2:] if SOURCE.search(a)], int(argv[1]))):
            for source in batch:
                print(f"{n} {source}")
        return 0
    if argv[:1] == ["--check-batches"]:
        listed = collections.defaultdict(list)
        with open(argv[1], encoding="utf-8") as lines:
            for line in lines:
                batch, source = line.rstrip("\n").split(" ", 1)
                listed[batch].append(source)
        failed = any([report(list(collisions(batch))) for batch in listed.values() if len(batch) > 1])
        if failed:
            print("a source changed since the build was configured: configure again")
            return 1
        print(f"nomi-locali: {sum(map(len, listed.values()))} sources in {len(listed)} batches, "
              "no shared file-local name in a batch")
        return 0
    sources = [a for a in argv if SOURCE.search(a)]
    if report(list(collisions(sources))):
        return 1
    print(f"nomi-locali: {len(sources)} sources, no shared file-local name")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
