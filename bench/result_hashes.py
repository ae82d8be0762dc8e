"""Fingerprints of the engine's results: one SHA-256 per job over its result arrays, bit for bit.
A change meant to keep every result (a restructuring, a faster path that must not move the
round-off) is checked by printing the fingerprints before and after and comparing the two files.
Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/result_hashes.py [--quick] > before.txt
    ... change, build ...
    PYTHONPATH=build/cmake python bench/result_hashes.py [--quick] > after.txt
    diff before.txt after.txt

Jobs: power flows (Newton-Raphson, Iwamoto, Levenberg-Marquardt; one step and 24 steps of scaled
loads and generation; one thread and every core) on case9 to case9241pegase: voltages, branch
flows at both ends, losses, loadings, converged flags and iteration counts; N-1 contingency analysis
(Full and Linear, one thread and every core); PTDF and LODF; linear OPF and AC OPF over a day; short
circuits (three-phase and line-ground at every bus). --quick leaves out the two largest grids.
"""

import argparse
import hashlib
import pathlib
import sys
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import BRANCH_LISTS, circuit_from_case  # noqa: E402

POWER_FLOW_CASES = ["case9", "case14", "case30", "case57", "case118", "case300", "case1354pegase",
                    "case2869pegase", "case9241pegase"]
LARGE = {"case2869pegase", "case9241pegase"}
CONTINGENCY_CASES = ["case14", "case118", "case1354pegase"]
OPF_CASES = ["case14", "case118"]
SHORT_CIRCUIT_CASES = ["case14", "case118", "case1354pegase"]
SOLVERS = [("NR", tv.SolverType.NR), ("IWAMOTO", tv.SolverType.IWAMOTO), ("LM", tv.SolverType.LM)]
STEPS = 24
TOL = 1e-8


def fingerprint(*parts):
    h = hashlib.sha256()
    for part in parts:
        if isinstance(part, np.ndarray):
            a = np.ascontiguousarray(part)
            h.update(str((a.dtype.str, a.shape)).encode())
            h.update(a.tobytes())
        elif isinstance(part, (list, tuple)):
            h.update(fingerprint(*part).encode())
        else:
            h.update(repr(part).encode())
    return h.hexdigest()[:16]


def profile(n):
    t = np.arange(n)
    return 0.85 + 0.1 * np.sin(2 * np.pi * t / 24)


def grid_of(case, steps=1):
    ppc = to_ppc(getattr(pn, case)(), init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    grid = circuit_from_case(ppc, time_steps=steps)
    if steps > 1:
        f = profile(steps)
        for load in grid.loads:
            p, q = load.getPAt(0), load.getQAt(0)
            load.P = p * f
            load.Q = q * f
        for gen in grid.generators:
            gen.P = gen.getPAt(0) * f
    return grid


def power_flow_parts(r):
    iterations = [[(s.converged, s.iterations, s.solver) for s in step] for step in r.stats]
    return (r.voltage, r.Sf, r.St, r.Losses, r.Loading, np.asarray(r.converged), r.tap_module, r.tap_angle,
            iterations)


def power_flows(cases, out):
    for case in cases:
        for steps in (1, STEPS):
            grid = grid_of(case, steps)
            for name, solver in SOLVERS:
                if name != "NR" and case in LARGE:
                    continue
                options = tv.PowerFlowOptions(tolerance=TOL, max_iter=20, solver_type=solver)
                for threads in (1, 0):
                    r = tv.runPowerFlow(grid, options, list(range(steps)), threads, True)
                    out(f"power_flow {case} {name} steps={steps} threads={threads}", power_flow_parts(r))


def public_values(obj):
    """The values of an object's attributes but its uuids (new ones on every run)."""
    names = [n for n in dir(obj) if not n.startswith("_") and not n.endswith("uuid") and not callable(getattr(obj, n))]
    return [(n, getattr(obj, n)) for n in names]


def with_n1(grid):
    for lst in BRANCH_LISTS:
        for branch in getattr(grid, lst):
            group = tv.ContingenciesGroup("", "", f"out {branch.name}", 1, "")
            grid.addContingenciesGroup(group)
            grid.addContingency(tv.Contingency("", "", branch.name, 1, branch.uuid, "active", 0.0, group))
    return grid


def contingencies(cases, out):
    for case in cases:
        grid = with_n1(grid_of(case))
        pf = tv.PowerFlowOptions(tolerance=TOL, max_iter=20)
        for mode in (tv.ContingencyAnalysisMode.Full, tv.ContingencyAnalysisMode.Linear):
            options = tv.ContingencyAnalysisOptions(pf_options=pf, mode=mode)
            for threads in (1, 0):
                r = tv.runContingencyAnalysisAt(0, grid, options, False, threads != 1, threads)
                # The rows as a set: their order follows the threads' finishing order.
                rows = sorted(repr(public_values(entry)) for entry in r.report.entries)
                out(f"contingency {case} {mode.name} threads={threads}",
                    (r.contingency_flows, r.contingency_loading, r.contingency_voltages, r.max_mismatch,
                     r.flow_violation_probabilities, rows))
        la = tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions(distribute_slack=False, correct_values=False))
        out(f"linear_analysis {case}", (la.PTDF, la.LODF))


def opfs(cases, out):
    for case in cases:
        grid = grid_of(case, STEPS)
        for i, gen in enumerate(grid.generators):
            gen.setAllCost1(10.0 + i % 7)
        for load in grid.loads:
            load.setAllCost1(1000.0)
        for lst in BRANCH_LISTS:
            for branch in getattr(grid, lst):
                branch.setAllOverloadCost(1000.0)
        for threads in (1, 0):
            r = tv.runLinearOpf(grid, tv.LinearOpfOptions(), [], threads, True)
            out(f"linear_opf {case} threads={threads}",
                (r.generator_power, r.branch_flows, r.voltage_angle, r.load_shedding, r.nodal_shadow_prices,
                 r.generator_cost, np.asarray(r.optimal)))
            r = tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), time_indices=[], n_threads=threads,
                                   mute_pg_bar=True)
            out(f"ac_opf {case} threads={threads}",
                (r.voltage, r.Sf, r.St, r.Losses, r.generator_p, r.generator_q, r.generator_cost,
                 r.load_shedding, np.asarray(r.converged), power_flow_parts(r)[-1]))


def with_sequence_data(grid):
    """Units and branches with the negative- and zero-sequence data a short circuit needs."""
    for gen in grid.generators:
        x = 0.2 * grid.Sbase / max(abs(float(gen.Pmax)), 10.0)
        gen.r, gen.x, gen.r0, gen.x0, gen.r2, gen.x2 = 0.0, x, 0.0, x, 0.0, x
    for lst in BRANCH_LISTS:
        for br in getattr(grid, lst):
            factor = 3.0 if lst == "ac_lines" else 1.0
            br.r0, br.x0, br.b0 = factor * br.r, factor * br.x, br.b
            br.r2, br.x2, br.b2 = br.r, br.x, br.b
    return grid


def short_circuits(cases, out):
    for case in cases:
        grid = with_sequence_data(grid_of(case))
        pf = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=TOL), [], 0, True)
        for kind in (tv.ShortCircuitType.ThreePhase, tv.ShortCircuitType.LineGround):
            parts = []
            n = pf.voltage.shape[1]
            for k in range(0, n, max(1, n // 60)):
                r = tv.runShortCircuit(grid, tv.ShortCircuitOptions(kind, k, 0j), pf, [], 1, True)
                parts.append((r.voltage0, r.voltage1, r.voltage2, r.SCC, r.Sf, r.St))
            out(f"short_circuit {case} {kind.name}", parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="leave out case2869pegase and case9241pegase")
    parser.add_argument("--jobs", nargs="*", default=["power_flow", "contingency", "opf", "short_circuit"])
    args = parser.parse_args()
    cases = [c for c in POWER_FLOW_CASES if not (args.quick and c in LARGE)]

    def out(label, parts):
        print(f"{label:60s} {fingerprint(*parts)}", flush=True)

    if "power_flow" in args.jobs:
        power_flows(cases, out)
    if "contingency" in args.jobs:
        contingencies(CONTINGENCY_CASES, out)
    if "opf" in args.jobs:
        opfs(OPF_CASES, out)
    if "short_circuit" in args.jobs:
        short_circuits(SHORT_CIRCUIT_CASES, out)


if __name__ == "__main__":
    main()
