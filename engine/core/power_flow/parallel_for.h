#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "common/worker_pool.h"

namespace tarvik {

// Consecutive requested time steps run by one worker: the time indices and, for each, its row in
// the results (its position in the request).
struct TimeIndexChunk {
  std::vector<uint64_t> time_indices;
  std::vector<uint64_t> positions;
};

// A copy of time_indices, or 0..nt-1 when it is empty.
std::vector<uint64_t> getTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t nt);

// Cuts the list into n chunks of consecutive positions (n = 0: the hardware thread count), each
// of size L / n, the last taking the remainder; never more chunks than steps.
std::deque<TimeIndexChunk> splitTimeIndices(const std::vector<uint64_t>& steps, uint64_t n);

// How a list of N steps is run for a requested thread count: serially on the calling thread when
// n_threads is 1 or not smaller than N; otherwise cut into min(n_threads or the hardware count,
// N) chunks run by parallelForPowerFlow on at most the hardware thread count.
struct TimeStepSchedule {
  bool serial = true;
  uint64_t chunk_count = 1;  // threads asked for; 1 when serial
};
TimeStepSchedule scheduleTimeSteps(uint64_t n_steps, uint64_t n_threads);

// Runs run_chunk over the steps by the schedule: one chunk holding every step on the calling
// thread, or the chunks of splitTimeIndices on worker threads. Row k always belongs to steps[k].
void runTimeStepChunks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const TimeIndexChunk&)>& run_chunk);

// The source of blocks of runTimeStepBlocks: next(block) fills block with the next consecutive
// positions not yet taken and their time indices, and returns false when every one is taken.
using NextTimeStepBlock = std::function<bool(TimeIndexChunk&)>;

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

// Runs run_step(p) for every position p of the steps by the schedule: in order on the calling
// thread, or on chunk_count worker threads, each taking the next position not yet taken. For
// steps that are solved independently of each other (the same answer on any thread).
void runTimeSteps(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                  const std::function<void(std::size_t)>& run_step);

}  // namespace tarvik
