#pragma once

#include <cstdint>
#include <functional>

namespace tarvik {

// n, or the hardware thread count when n is 0.
uint64_t threadCountOrDefault(uint64_t n);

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

// The threads the work inside one step (compiling its circuit) may spread over, as the run gives
// them to the step: a step alone on its thread has 1 (as every step on a worker thread has, since
// steps run side by side there already).
struct StepThreads {
  uint64_t count = 1;
};

// The threads for the steps a run does on the calling thread: n (0: the hardware thread count), or
// 1 when the calling thread is one of a parallel run's already (the machine is busy with that run).
StepThreads stepThreadsHere(uint64_t n);

// Wakes the threads given to a step, which then look for tasks without sleeping for a few
// milliseconds: called a little before a step spreads its work over them, it spares the step the
// time the system takes to schedule a sleeping thread again (on a virtual machine, up to
// milliseconds).
void wakeStepThreads(StepThreads threads);

// Runs task(k) for every k in [0, count): one after the other in order on the calling thread when
// the step has one thread, otherwise on the threads given, each thread taking the next task not
// yet taken, from task `first` on to the last and then from task 0 (the longest tasks first
// balance the threads best). For tasks that write nothing another one reads or writes. Either way
// an error fails the call with the error of the lowest task that failed, as running them in order
// would.
void runStepTasks(int count, const std::function<void(int)>& task, int first, StepThreads threads);

}  // namespace tarvik
