#!/usr/bin/env python3
"""Checks the include direction of the engine's folders and draws the layers.

Each folder of engine/core has a rank; a file may include files of its own folder, of a lower rank,
and of the folders it is allowed to reach sideways (the table below). An include of a higher rank,
an include of the same rank not in the table, an include of a folder the table does not know, or
any header of bindings/ fails the check. The report is the picture of the layers: one line per
folder, lowest first, with the folders it includes and how often.

    check_layers.py [ENGINE_CORE]   (default: engine/core beside this script's folder)
"""

import collections
import pathlib
import re
import sys

# Lowest first. Folders of one rank may not include each other unless SIDEWAYS allows it.
RANKS = {
    "common": 0,
    "model": 1,
    "numeric": 2,
    "io": 2,
    "lp_interface": 2,
    "repository": 3,  # above io, which it stores its models through
    "run": 3,
    "power_flow": 4,
    "analyses": 5,
    "opf": 6,
}
# (from, to) edges between folders of one rank that are allowed.
SIDEWAYS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(core, path):
    return path.relative_to(core).parts[0]


def check(core):
    bindings = core.parent.parent / "bindings"
    edges = collections.Counter()
    faults = []
    for path in sorted(core.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        source = folder_of(core, path)
        if source not in RANKS:
            faults.append(f"{path.relative_to(core)}: folder {source} has no rank")
            continue
        for target_path in INCLUDE.findall(path.read_text(errors="replace")):
            if (path.parent / target_path).is_file():
                target = folder_of(core, (path.parent / target_path).resolve())
            elif (core / target_path).is_file():
                target = target_path.split("/")[0]
            elif (bindings / target_path).is_file():
                faults.append(f"{path.relative_to(core)}: includes the bindings header {target_path}")
                continue
            else:
                continue  # a library's header
            if target == source:
                continue
            edges[(source, target)] += 1
            if target not in RANKS:
                faults.append(f"{path.relative_to(core)}: includes {target_path} of unranked folder {target}")
            elif RANKS[target] > RANKS[source]:
                faults.append(f"{path.relative_to(core)}: includes {target_path}, a layer above ({target})")
            elif RANKS[target] == RANKS[source] and (source, target) not in SIDEWAYS:
                faults.append(f"{path.relative_to(core)}: includes {target_path}, beside it ({target})")
    return edges, faults


def main():
    core = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "engine/core")
    core = core.resolve()
    edges, faults = check(core)
    print("Layers of", core, "(lowest first; each folder with the folders it includes)")
    for rank in sorted(set(RANKS.values())):
        for name in sorted(f for f, r in RANKS.items() if r == rank):
            used = ", ".join(f"{t} {n}" for (s, t), n in sorted(edges.items(), key=lambda e: RANKS.get(e[0][1], 99))
                             if s == name)
            print(f"  {rank}  {name:<13} includes {used or '-'}")
    for fault in faults:
        print("FAULT", fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
