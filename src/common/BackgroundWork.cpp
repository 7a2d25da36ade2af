#include "BackgroundWork.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

void RunInBackground(const std::function<void(const TProgress& progress)>& work,
                     const std::function<void(int percent)>& onProgress)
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
    std::unique_ptr<QThread> thread(QThread::create([&work, &report] { work(report); }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    receiver.reset();
}
