#pragma once

#include <QString>

#include <functional>

// Share of the work done, 0 to 100. May be called from any thread.
using TProgress = std::function<void(int percent)>;
// The text of the step under way. May be called from any thread.
using TStepReport = std::function<void(const QString& step)>;

// Runs work on a thread of its own and returns when it is done. Meanwhile the calling thread's event loop
// keeps running, so windows repaint and sockets and timers are served; each percentage the work reports
// reaches onProgress on the calling thread (repeats are dropped). Work must not touch the caller's
// objects that the event loop may also use: give it what it needs (its own database connection) before.
void RunInBackground(const std::function<void(const TProgress& progress)>& work,
                     const std::function<void(int percent)>& onProgress = {});

// The same, and each step the work reports reaches onStep on the calling thread, in order, before the
// work's end is seen there.
void RunStepsInBackground(const std::function<void(const TProgress& progress, const TStepReport& step)>& work,
                          const std::function<void(int percent)>& onProgress,
                          const std::function<void(const QString& step)>& onStep);
