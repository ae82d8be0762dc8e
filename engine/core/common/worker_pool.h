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

// The threads the work inside one step (compiling its circuit, assembling its matrices) may spread
// over. A run whose steps go one after the other on the calling thread lends its threads to them
// for as long as its StepThreads lives; everywhere else a step has its own thread alone (on worker
// threads, steps already run side by side).
class StepThreads {
 public:
  explicit StepThreads(uint64_t n);  // 0: the hardware thread count
  ~StepThreads();
  StepThreads(const StepThreads&) = delete;
  StepThreads& operator=(const StepThreads&) = delete;

  // Wakes the lent threads, which then look for tasks without sleeping for a few milliseconds:
  // called a little before a step spreads its work over them, it spares the step the time the
  // system takes to schedule a sleeping thread again (on a virtual machine, up to milliseconds).
  void wake() const;

  // The threads lent to the current thread (1 when none are).
  static uint64_t available();

 private:
  uint64_t previous_;
};

// Runs task(k) for every k in [0, count): one after the other in order on the calling thread when
// no threads are lent to it, otherwise on them, each thread taking the next task not yet taken,
// from task `first` on to the last and then from task 0 (the longest tasks first balance the
// threads best). For tasks that write nothing another one reads or writes. Either way an error
// fails the call with the error of the lowest task that failed, as running them in order would.
void runStepTasks(int count, const std::function<void(int)>& task, int first = 0);

}  // namespace tarvik
