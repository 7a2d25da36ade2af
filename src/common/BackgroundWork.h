#pragma once

#include <functional>

// Share of the work done, 0 to 100. May be called from any thread.
using TProgress = std::function<void(int percent)>;

// Runs work on a thread of its own and returns when it is done. Meanwhile the calling thread's event loop
// keeps running, so windows repaint and sockets and timers are served; each percentage the work reports
// reaches onProgress on the calling thread (repeats are dropped). Work must not touch the caller's
// objects that the event loop may also use: give it what it needs (its own database connection) before.
void RunInBackground(const std::function<void(const TProgress& progress)>& work,
                     const std::function<void(int percent)>& onProgress = {});
