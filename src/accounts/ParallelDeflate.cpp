#include "ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ParallelDeflate {

namespace {

// One block of input and its compressed form. The input buffer holds the dictionary (the 32 KiB of
// input before the block) followed by the block itself.
struct TBlock
{
    std::unique_ptr<unsigned char[]> In;
    size_t DictLen = 0;
    size_t Len = 0;
    std::unique_ptr<unsigned char[]> Out;
    size_t OutCapacity = 0;
    size_t OutLen = 0;
    uLong Adler = 1;
    bool Last = false;
    bool Done = false;
};

QString MemoryError()
{
    return QStringLiteral("内存不足，不能压缩数据。请关闭其他程序后重试。");
}

// The two bytes that open a zlib stream of a 32 KiB window at this level, as zlib writes them.
void ZlibHeader(int level, unsigned char out[2])
{
    const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    out[0] = static_cast<unsigned char>(header >> 8);
    out[1] = static_cast<unsigned char>(header);
}

class TCompressor
{
public:
    TCompressor(const TReadFn& read, const TWriteFn& write, const TOptions& options, const TDoneFn& done)
        : FRead(read), FWrite(write), FDone(done), FLevel(options.Level),
          FBlockSize(std::max(options.BlockSize, DictionarySize))
    {
        FWorkers = options.Workers > 0 ? options.Workers
                                       : std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
    }

    bool Run(QString& error)
    {
        // Enough blocks for every worker to have one at work and one waiting, the reader one being
        // filled and one held back (to know whether it is the last), and the writer one to write.
        const int count = 2 * FWorkers + 3;
        try {
            for (int i = 0; i < count; ++i) {
                auto block = std::make_unique<TBlock>();
                block->In.reset(new unsigned char[DictionarySize + FBlockSize]);
                FFree.push_back(block.get());
                FBlocks.push_back(std::move(block));
            }
        } catch (const std::bad_alloc&) {
            error = MemoryError();
            return false;
        }
        std::vector<std::thread> threads;
        threads.emplace_back([this] { WriterLoop(); });
        for (int i = 0; i < FWorkers; ++i)
            threads.emplace_back([this] { WorkerLoop(); });
        ReaderLoop();
        {
            std::lock_guard lock(FLock);
            FInputEnded = true;
        }
        FWorkCv.notify_all();
        for (auto& t : threads)
            t.join();
        if (FAbort) {
            error = FError;
            return false;
        }
        return true;
    }

private:
    void Fail(const QString& error)
    {
        {
            std::lock_guard lock(FLock);
            if (!FAbort) {
                FAbort = true;
                FError = error;
            }
        }
        FFreeCv.notify_all();
        FWorkCv.notify_all();
        FDoneCv.notify_all();
    }

    TBlock* Acquire()
    {
        std::unique_lock lock(FLock);
        FFreeCv.wait(lock, [this] { return FAbort || !FFree.empty(); });
        if (FAbort)
            return nullptr;
        TBlock* block = FFree.back();
        FFree.pop_back();
        block->DictLen = block->Len = 0;
        block->Last = block->Done = false;
        return block;
    }

    void Release(TBlock* block)
    {
        {
            std::lock_guard lock(FLock);
            FFree.push_back(block);
        }
        FFreeCv.notify_one();
    }

    void Dispatch(TBlock* block)
    {
        {
            std::lock_guard lock(FLock);
            FWork.push_back(block);
            FOrder.push_back(block);
        }
        FWorkCv.notify_one();
    }

    // Reads until the block is full or the input ends.
    bool Fill(TBlock* block)
    {
        unsigned char* data = block->In.get() + block->DictLen;
        while (block->Len < FBlockSize) {
            size_t got = 0;
            QString error;
            if (!FRead(data + block->Len, FBlockSize - block->Len, got, error)) {
                Fail(error);
                return false;
            }
            if (got == 0)
                break;
            block->Len += got;
        }
        return true;
    }

    void ReaderLoop()
    {
        TBlock* current = Acquire();
        if (current == nullptr || !Fill(current))
            return;
        for (;;) {
            if (current->Len < FBlockSize) {
                current->Last = true;
                Dispatch(current);
                return;
            }
            TBlock* next = Acquire();
            if (next == nullptr)
                return;
            std::memcpy(next->In.get(), current->In.get() + current->DictLen + current->Len - DictionarySize,
                        DictionarySize);
            next->DictLen = DictionarySize;
            if (!Fill(next))
                return;
            if (next->Len == 0) {
                Release(next);
                current->Last = true;
                Dispatch(current);
                return;
            }
            Dispatch(current);
            current = next;
        }
    }

    bool Deflate(z_stream& z, TBlock* block)
    {
        if (deflateReset(&z) != Z_OK)
            return false;
        if (block->DictLen > 0 && deflateSetDictionary(&z, block->In.get(), uInt(block->DictLen)) != Z_OK)
            return false;
        const size_t bound = deflateBound(&z, uLong(block->Len)) + 64;
        if (block->OutCapacity < bound) {
            block->Out.reset(new (std::nothrow) unsigned char[bound]);
            block->OutCapacity = block->Out ? bound : 0;
            if (!block->Out)
                return false;
        }
        const unsigned char* data = block->In.get() + block->DictLen;
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = uInt(block->Len);
        z.next_out = block->Out.get();
        z.avail_out = uInt(block->OutCapacity);
        const int flush = block->Last ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&z, flush);
        // The bound leaves room for everything, the flush marker included.
        if (block->Last ? result != Z_STREAM_END : (result != Z_OK || z.avail_in != 0 || z.avail_out == 0))
            return false;
        block->OutLen = block->OutCapacity - z.avail_out;
        block->Adler = adler32(1, data, uInt(block->Len));
        return true;
    }

    void WorkerLoop()
    {
        z_stream z{};
        if (deflateInit2(&z, FLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            Fail(MemoryError());
            return;
        }
        for (;;) {
            TBlock* block;
            {
                std::unique_lock lock(FLock);
                FWorkCv.wait(lock, [this] { return FAbort || FInputEnded || !FWork.empty(); });
                if (FAbort || FWork.empty())
                    break;
                block = FWork.front();
                FWork.pop_front();
            }
            if (!Deflate(z, block)) {
                Fail(MemoryError());
                break;
            }
            {
                std::lock_guard lock(FLock);
                block->Done = true;
            }
            FDoneCv.notify_all();
        }
        deflateEnd(&z);
    }

    void WriterLoop()
    {
        QString error;
        unsigned char header[2];
        ZlibHeader(FLevel, header);
        if (!FWrite(header, sizeof header, error)) {
            Fail(error);
            return;
        }
        uLong adler = adler32(0, nullptr, 0);
        uint64_t total = 0;
        for (;;) {
            TBlock* block;
            {
                std::unique_lock lock(FLock);
                FDoneCv.wait(lock, [this] { return FAbort || (!FOrder.empty() && FOrder.front()->Done); });
                if (FAbort)
                    return;
                block = FOrder.front();
                FOrder.pop_front();
            }
            if (!FWrite(block->Out.get(), block->OutLen, error)) {
                Fail(error);
                return;
            }
            adler = adler32_combine(adler, block->Adler, z_off_t(block->Len));
            total += block->Len;
            const bool last = block->Last;
            Release(block);
            if (FDone)
                FDone(total);
            if (last)
                break;
        }
        const unsigned char trailer[4] = {
            static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
            static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
        if (!FWrite(trailer, sizeof trailer, error))
            Fail(error);
    }

    const TReadFn& FRead;
    const TWriteFn& FWrite;
    const TDoneFn& FDone;
    const int FLevel;
    const size_t FBlockSize;
    int FWorkers = 2;

    std::vector<std::unique_ptr<TBlock>> FBlocks;
    std::mutex FLock;
    std::condition_variable FFreeCv; // a block came back to FFree
    std::condition_variable FWorkCv; // a block was queued in FWork, or the input ended
    std::condition_variable FDoneCv; // a block was compressed
    std::vector<TBlock*> FFree;
    std::deque<TBlock*> FWork;  // waiting for a worker
    std::deque<TBlock*> FOrder; // dispatched, in input order, until written
    bool FInputEnded = false;
    bool FAbort = false;
    QString FError;
};

} // namespace

bool Compress(const TReadFn& read, const TWriteFn& write, const TOptions& options, QString& error,
              const TDoneFn& done)
{
    TCompressor compressor(read, write, options, done);
    return compressor.Run(error);
}

} // namespace ParallelDeflate
