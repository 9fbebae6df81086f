#include "transfer/engine/copy_pool.h"

#include <cerrno>
#include <utility>

namespace transfer {

CopyPool::CopyPool(unsigned workers, platform::CopyMethod first) : first_(first) {
  own_methods_.next = first;
  if (workers <= 1) return;
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

CopyPool::~CopyPool() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  // Each worker takes what is queued before it ends.
  for (std::thread& thread : threads_) thread.join();
}

void CopyPool::copy(CopyJob& job, platform::CopyMethods& methods) {
  platform::Error& e = job.error;
  if (!job.temp.is_open() && job.temp_dir != nullptr &&
      (e = platform::create_temporary(*job.temp_dir, &job.temp)) != 0) {
    job.no_temporary = true;
    job.side = platform::CopySide::destination;
    job.source = platform::File{};
    return;
  }
  e = platform::copy_data(job.source, job.temp, &methods, &job.copied, &job.side);
  job.method = methods.used;
  // A bundle still being written (a mailer receiving it under its final
  // name) fails, to be left for a later run once it is complete.
  const platform::Status& before = job.before;
  if (e == 0 && (e = platform::file_status(job.source, &job.after)) == 0 &&
      (job.copied != before.size || job.after.size != before.size ||
       job.after.modified_ns != before.modified_ns))
    e = EBUSY;
  // A writer that opened it while it was copied broke its lease: what was
  // read may be short of what the writer adds, as for a bundle that grew.
  if (e == 0 && platform::lease_broken(job.source)) e = EBUSY;
  if (e != 0 && job.side == platform::CopySide::none) job.side = platform::CopySide::source;
  if (e == 0 && (e = platform::copy_attributes(job.source, job.temp)) != 0) {
    // Read from the source, given to the copy: a source gone meanwhile (a
    // network view that forgets a deleted file) is the source's fault.
    platform::Status now;
    if (platform::file_status(job.source, &now) != 0) job.side = platform::CopySide::source;
  }
  if (e == 0) e = platform::start_writeback(job.temp);
  if (e != 0 && job.side == platform::CopySide::none) job.side = platform::CopySide::destination;
  job.source = platform::File{};  // not needed again: the caller looks by name
}

void CopyPool::submit(CopyJob job) {
  if (threads_.empty()) {
    copy(job, own_methods_);
    const std::lock_guard lock(mutex_);
    in_flight_ += job.size;
    slots_.push_back(Slot{std::move(job), true});
    ++started_;
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    in_flight_ += job.size;
    slots_.push_back(Slot{std::move(job), false});
  }
  queued_.notify_one();
}

void CopyPool::work() {
  // Each worker learns on its own which method the two filesystems take.
  platform::CopyMethods methods;
  methods.next = first_;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || started_ < slots_.size(); });
    if (started_ == slots_.size()) return;  // ending, and nothing left to copy
    Slot& slot = slots_[started_++];
    lock.unlock();
    copy(slot.job, methods);
    lock.lock();
    slot.done = true;
    finished_.notify_all();
  }
}

bool CopyPool::collect(CopyJob* done) {
  std::unique_lock lock(mutex_);
  if (slots_.empty()) return false;
  finished_.wait(lock, [this] { return slots_.front().done; });
  *done = std::move(slots_.front().job);
  in_flight_ -= done->size;
  slots_.pop_front();
  --started_;
  return true;
}

void CopyPool::wait_all() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] {
    for (const Slot& slot : slots_)
      if (!slot.done) return false;
    return true;
  });
}

std::uint64_t CopyPool::bytes_in_flight() const {
  const std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t CopyPool::pending() const {
  const std::lock_guard lock(mutex_);
  return slots_.size();
}

}  // namespace transfer
