"""The model repository: a users database, a session of its administrator, and two versions of a
grid saved and opened again. Everything lives in a folder given as argument (a fresh temporary
one by default); root's first password is taken from TARVIK_ADMIN_PASSWORD."""

import json
import os
import pathlib
import sys
import tempfile

import tarvikpa as tv


def main(folder):
    home = pathlib.Path(folder)
    os.environ["HOME"] = os.environ["USERPROFILE"] = str(home)  # where .tarvik/configuration.json is looked for
    os.environ.setdefault("TARVIK_ADMIN_PASSWORD", "example only")
    base = home / "repository"
    config = home / ".tarvik"
    config.mkdir(mode=0o700, exist_ok=True)
    # it holds a password: readable by its owner only, or the session refuses it
    text = json.dumps({"database": {"path": str(base), "user": "root",
                                    "password": os.environ["TARVIK_ADMIN_PASSWORD"]}})
    with os.fdopen(os.open(config / "configuration.json", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(text)
    tv.TarvikDataBase(base).createIfNotExists()

    session = tv.getDefaultSession()
    session.newGrid("ana", "", "two buses", 1, 100.0, 50.0)
    grid = session.circuit
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=20.0, slack=i == 0) for i in range(2)]
    for node in nodes:
        grid.addCalculationNode(node)
    grid.addAcLine(tv.AcLine(name="line", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.01, x=0.1))
    first = session.save("ana", "first version")
    grid.addLoad(tv.Load(name="load", calc_node=nodes[1], P=5.0))
    second = session.save("ana", "with a load")
    print(f"saved {first.value} and {second.value}: {first.ok and second.ok}")

    session.open(first.value, "")
    print(f"opened the first version again: {session.circuit.getLoadNumber()} loads")
    tree = session.getSpace().getModelTree()
    print(f"versions in the space: {len(tree.model_map)}")
    return 0 if first.ok and second.ok else 1


if __name__ == "__main__":
    if len(sys.argv) > 1:
        sys.exit(main(sys.argv[1]))
    with tempfile.TemporaryDirectory() as scratch:
        sys.exit(main(scratch))
