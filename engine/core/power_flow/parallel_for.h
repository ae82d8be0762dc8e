#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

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

// The parallel runs below share one pool of worker threads, kept from run to run so that a run
// neither starts threads nor finds them cold: what a thread keeps from one solve to the next is
// still there at the next run. Their bodies never run on the calling thread, except in a run
// started from inside a body of another run: its bodies then run one after the other on that
// thread (the machine is busy with the outer run already). A run started while another caller
// holds the pool, or asking for more threads than the hardware has, starts threads of its own.
// A child process made by fork() makes a pool of its own.

// Runs body(i) for every i in [begin, end) on at most n threads (0: the hardware thread count),
// each over consecutive indices in increasing order, the last taking the remainder. Every body
// has returned before it returns; an error of any body then fails the call with the error of the
// lowest index that failed (a thread stops at its first error, the others run to their end).
void parallelForPowerFlow(int begin, int end, const std::function<void(int)>& body, uint64_t n);

// Runs body(i) for every i in [begin, end) on at most n threads (0: the hardware thread count),
// each thread taking the next index not yet taken, so a thread that gets less of the machine
// takes fewer indices instead of holding up the end. For bodies whose indices are independent:
// which thread runs an index never changes what it computes. Every body has returned before it
// returns; an error of any body then fails the call with the error of the lowest index that
// failed (a thread stops at its first error, the others go on taking indices).
void parallelForEachIndex(int begin, int end, const std::function<void(int)>& body, uint64_t n);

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
// worker takes the whole list as one block. Blocks shrink as the list runs out, down to one step,
// so that a worker that gets less of the machine takes fewer of them instead of holding up the
// end of the run. Every worker has returned before it returns; a worker error then fails the
// call with the error of the lowest block that failed (a worker stops at its first error, the
// others go on taking blocks).
void runTimeStepBlocks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const NextTimeStepBlock&)>& worker);

// Runs run_step(p) for every position p of the steps by the schedule: in order on the calling
// thread, or on chunk_count worker threads, each taking the next position not yet taken. For
// steps that are solved independently of each other (the same answer on any thread).
void runTimeSteps(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                  const std::function<void(std::size_t)>& run_step);

}  // namespace tarvik
