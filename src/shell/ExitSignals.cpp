#include "ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t WriteEnd = -1;

void OnSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (WriteEnd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(WriteEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TExitSignals::TExitSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    WriteEnd = FPipe[1];
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TExitSignals::ReadPipe);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
}

TExitSignals::~TExitSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
    WriteEnd = -1;
    delete FNotifier;
    for (const int fd : FPipe)
        if (fd >= 0)
            ::close(fd);
}

void TExitSignals::ReadPipe()
{
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(FPipe[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            emit Received(numbers[i]);
}
