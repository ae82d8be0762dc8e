"""The main job: prints the engine version and the size of the IEEE 14-bus grid."""
import os
import sys

import tarvikpa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ieee14 import build_ieee14  # noqa: E402

grid = build_ieee14()
print(f"tarvikpa {tarvikpa.get_version()}")
print(f"{grid.name}: {grid.getCalculationNodeNumber()} buses, "
      f"{grid.getCalculationBranchNumber()} branches")
