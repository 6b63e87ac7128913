// Each drive's block of the run log in a parallel run.
//
// The drives of a parallel run work at once, each in a thread of its own and
// in the threads the library starts for that work (the IO test's workers,
// the notifiers, a listing's threads), and the run log is one file. The
// drive's report comes in blocks headed by the drive ("[PHYSICALDRIVEn]"),
// but the library's lines and the handler's own would reach the file the
// moment they are logged, under whichever drive's block came last, and most
// of them do not name their drive. So the runner binds a block to each
// drive's thread, and the library carries the binding, as the thread's log
// tag, into every thread it starts from there. A line bound for the log file
// from any of those threads is held in the block (the console gets it at
// once, as it always did) and written with the drive's next report, between
// its header and the report; what the block holds at the drive's end, or
// beyond a bound, is written as a block of its own under the same header.
// Lines stay in the order they were logged, and a drive's blocks read the
// same whether it runs alone or beside others. Threads bound to no block
// (the main thread, a run of one handler) write straight to the file.
//
// An abort (Ctrl-C, SIGTERM) ends the process without running a destructor,
// so the abort path writes what every live block holds (flushLive) first.
#pragma once

#include <mutex>
#include <string>

class AppLogBlock {
 public:
  // The block of the drive named (its header is "[drive]").
  explicit AppLogBlock(const std::string& drive);
  // Writes what is still held.
  ~AppLogBlock();
  AppLogBlock(const AppLogBlock&) = delete;
  AppLogBlock& operator=(const AppLogBlock&) = delete;

  // The calling thread's block; null when none is bound.
  static AppLogBlock* bound();

  // Adds text to what the block holds.
  void hold(const std::string& text);
  // What the block holds, taken out of it.
  std::string take();
  // Writes what the block holds to the log file as a block of its own; the
  // runner calls it where no other thread works for the drive (its end).
  void flush();
  // Writes what each block alive now holds, as flush does; safe beside the
  // drives' threads logging and a block being destroyed.
  static void flushLive();

 private:
  const std::string m_header;
  std::mutex m_lock;
  std::string m_held;
};

// Binds a block (or none) to the calling thread while it lives, and the one
// bound before again after it.
class AppLogBlockBinding {
 public:
  explicit AppLogBlockBinding(AppLogBlock* block);
  ~AppLogBlockBinding();
  AppLogBlockBinding(const AppLogBlockBinding&) = delete;
  AppLogBlockBinding& operator=(const AppLogBlockBinding&) = delete;

 private:
  void* m_found;
};
