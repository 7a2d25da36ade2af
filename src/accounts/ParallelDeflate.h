#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

// Compresses a stream of bytes into ONE zlib stream (RFC 1950) on several threads. The input is cut
// into blocks; each block is deflated on a worker with the 32 KiB of input before it as dictionary and
// ended on a byte boundary (sync flush; the last block finishes the stream), so the blocks joined in
// order form one deflate stream that any inflater reads. The Adler-32 of the whole input is combined
// from the blocks' values. A fixed number of blocks is in flight, so memory does not grow with the
// input; reading, compressing and writing run at the same time.

namespace ParallelDeflate {

constexpr size_t DefaultBlockSize = 128u << 10;
constexpr size_t DictionarySize = 32u << 10;

struct TOptions
{
    int Level = 9;
    size_t BlockSize = DefaultBlockSize; // at least DictionarySize
    int Workers = 0;                     // 0: as many as the machine has cores, 2 to 8
};

// Fills buffer with up to size bytes; got 0 means the end of the input. Called on the calling thread.
using TReadFn = std::function<bool(unsigned char* buffer, size_t size, size_t& got, QString& error)>;
// Takes the next piece of the zlib stream. Called on one writer thread, in order.
using TWriteFn = std::function<bool(const unsigned char* data, size_t size, QString& error)>;
// Told the number of input bytes whose compressed form has been written. Called on the writer thread.
using TDoneFn = std::function<void(uint64_t inputBytes)>;

// Reads the whole input and writes its zlib stream. Returns false with the error text of the step that
// failed (the read or write function's own text, or one about memory); the output is then incomplete.
bool Compress(const TReadFn& read, const TWriteFn& write, const TOptions& options, QString& error,
              const TDoneFn& done = {});

} // namespace ParallelDeflate
