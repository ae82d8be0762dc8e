#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace tarvik {

// What the solvers keep of a grid for its next solves, held by the grid that the runs read: the
// workspaces of its islands' solves (a Jacobian's pattern, the ordering and symbolic factorisation
// of its factors, a start point), so that the next run of the same grid starts from them. Only a
// cache: a solve's result never depends on what it finds here, bit for bit. A workspace is lent to
// one solve at a time (take, then giveBack): the threads of one run and runs side by side on the
// same grid never share one, and a grid never sees another grid's. A copy of a grid starts with
// an empty cache, and assigning a grid keeps the cache of the one assigned to.
class SolverCache {
 public:
  SolverCache() = default;
  SolverCache(const SolverCache&) noexcept {}
  SolverCache& operator=(const SolverCache&) noexcept { return *this; }
  ~SolverCache() = default;

  // The workspace of type T given back last, taken out of the cache; a new one when none is kept.
  template <typename T>
  std::shared_ptr<T> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t k = kept_.size(); k-- > 0;) {
        if (kept_[k].type != typeid(T)) continue;
        std::shared_ptr<T> workspace = std::static_pointer_cast<T>(std::move(kept_[k].workspace));
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
        return workspace;
      }
    }
    return std::make_shared<T>();
  }

  // Keeps `workspace` for a next take, on top of the ones kept; dropped when the cache holds
  // capacity() workspaces already.
  template <typename T>
  void giveBack(std::shared_ptr<T> workspace) {
    if (!workspace) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() < capacity()) kept_.push_back({typeid(T), std::move(workspace)});
  }

  // The workspaces kept now.
  std::size_t size() const;

  // As many as solves run side by side on every core, and one more for the caller's thread.
  static std::size_t capacity();

 private:
  struct Kept {
    std::type_index type;
    std::shared_ptr<void> workspace;
  };
  mutable std::mutex mutex_;
  std::vector<Kept> kept_;
};

}  // namespace tarvik
