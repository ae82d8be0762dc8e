#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/worker_pool.h"

namespace tarvik {

class ProgressBar;
class WorkerRetries;

// Consecutive items of a list run by one worker: the items (the time indices of a series of steps,
// or the groups of one step's contingency analysis) and, for each, its row in the results (its
// position in the list).
struct StepBlock {
  std::vector<uint64_t> items;
  std::vector<uint64_t> rows;
};

// A copy of time_indices, or 0..nt-1 when it is empty.
std::vector<uint64_t> getTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t nt);

// How a list of N steps is run for a requested thread count: serially on the calling thread when
// n_threads is 1 or not smaller than N; otherwise on min(n_threads or the hardware count, N)
// workers.
struct TimeStepSchedule {
  bool serial = true;
  uint64_t chunk_count = 1;  // threads asked for; 1 when serial
};
TimeStepSchedule scheduleTimeSteps(uint64_t n_steps, uint64_t n_threads);

// The source of blocks of runTimeStepBlocks: next(block) fills block with the next consecutive
// positions not yet taken and their time indices, and returns false when every one is taken.
using NextTimeStepBlock = std::function<bool(StepBlock&)>;

// Runs the steps by the schedule with one worker per thread, each taking blocks of consecutive
// positions in increasing order until none is left: worker(next) runs once per thread and takes its
// blocks from next, so what it keeps from step to step lives as long as the worker. Serially one
// worker takes the whole list as one block; a single worker runs on the calling thread. Blocks
// shrink as the list runs out, down to one step, so that a worker that gets less of the machine
// takes fewer of them instead of holding up the end of the run. Every worker has returned before
// it returns; a worker error then fails the call with the error of the lowest block that failed
// (a worker stops at its first error, the others go on taking blocks).
void runTimeStepBlocks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const NextTimeStepBlock&)>& worker);

// One requested step as runTimeStepLoop hands it to its body: the time index, its row in the
// results (its position in the request) and the number of the worker running it, below
// timeStepWorkerCount, at which the body finds what its worker keeps from step to step.
struct TimeStep {
  uint64_t time_index = 0;
  uint64_t row = 0;
  uint64_t worker = 0;
};

// The workers of runTimeStepLoop over n_steps steps by the schedule: 1 when serial, otherwise
// chunk_count, at most one per step and one per hardware thread.
uint64_t timeStepWorkerCount(uint64_t n_steps, const TimeStepSchedule& schedule);

// The time-step loop of the analyses over a series of steps: runs step for every requested step by
// the schedule, each worker taking blocks of consecutive steps as runTimeStepBlocks hands them
// out, serially all of them in order on the calling thread. Before each step the run stops with
// RunCancelled when it has been cancelled; after each step the bar ticks. For steps solved
// independently of each other (the same answer on any worker), each writing only its own row.
// An error fails the call, once every worker has returned, with the error of the lowest failed step.
void runTimeStepLoop(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule, ProgressBar& bar,
                     const std::function<void(const TimeStep&)>& step);

// Whether the BLAS library runs on one thread while the steps of a loop run (the default: the
// solves of a step are small sparse ones, where a BLAS thread pool only spins, and every worker
// would start a pool of its own), or keeps its setting (for steps of large dense products).
enum class LoopBlas { SingleThread, AsSet };

// What runTimeStepLoopOfWorkers runs: begin(w) on the thread of worker w before its first step,
// step for each of its steps, end(w) after its last one (not after an error). A bar of null
// ticks nothing. With retries, the workers lend themselves to each other's retry orders: each
// holds a WorkerRetries::Worker from before begin until it returns, whichever way it ends, and
// runs the tries the others posted before each of its steps.
struct TimeStepLoopWork {
  std::function<void(uint64_t worker)> begin = {};
  std::function<void(const TimeStep&)> step = {};
  std::function<void(uint64_t worker)> end = {};
  ProgressBar* bar = nullptr;
  LoopBlas blas = LoopBlas::SingleThread;
  WorkerRetries* retries = nullptr;
};

// runTimeStepLoop with what each worker does before its first step and after its last one.
void runTimeStepLoopOfWorkers(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                              const TimeStepLoopWork& work);

}  // namespace tarvik
