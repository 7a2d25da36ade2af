#include "BackgroundWork.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

void RunInBackground(const std::function<void(const TProgress& progress)>& work,
                     const std::function<void(int percent)>& onProgress)
{
    RunStepsInBackground([&work](const TProgress& progress, const TStepReport&) { work(progress); },
                         onProgress, {});
}

void RunStepsInBackground(const std::function<void(const TProgress& progress, const TStepReport& step)>& work,
                          const std::function<void(int percent)>& onProgress,
                          const std::function<void(const QString& step)>& onStep)
{
    QEventLoop loop;
    // Receives the worker's reports on this thread; what is still queued when it goes is dropped.
    auto receiver = std::make_unique<QObject>();
    QObject* context = receiver.get();
    std::atomic<int> last{-1};
    const TProgress report = [&last, context, &onProgress](int percent) {
        if (!onProgress || last.exchange(percent) == percent)
            return;
        QMetaObject::invokeMethod(
            context, [&onProgress, percent] { onProgress(percent); }, Qt::QueuedConnection);
    };
    const TStepReport step = [context, &onStep](const QString& text) {
        if (onStep)
            QMetaObject::invokeMethod(
                context, [&onStep, text] { onStep(text); }, Qt::QueuedConnection);
    };
    std::unique_ptr<QThread> thread(QThread::create([&work, &report, &step] { work(report, step); }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    receiver.reset();
}
