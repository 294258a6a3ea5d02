// Working memory of a run. Everything comes from the host's buffer suite, so the host sees
// (and can refuse) every allocation; a refusal leaves memFullErr in the result.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of exactly n bytes, or null (result -108).
void* AllocateBlock(size_t n);
// Reports a request that can't be met (a size that overflows) the way a refused block is.
void ReportOutOfMemory();
// Frees a block from AllocateBlock and clears the pointer; a null pointer is fine.
void DisposeBlock(void** p);

template <class T>
T* AllocateArray(size_t count) {
    if (count != 0 && count > SIZE_MAX / sizeof(T)) {
        ReportOutOfMemory();
        return nullptr;
    }
    return static_cast<T*>(AllocateBlock(count * sizeof(T)));
}

template <class T>
void Dispose(T*& p) {
    void* v = const_cast<void*>(static_cast<const void*>(p));
    DisposeBlock(&v);
    p = nullptr;
}

// The size of a block from AllocateBlock, 0 for null.
size_t BlockSize(const void* p);

// Fixed-size records handed out of blocks taken from the buffer suite. Records are never
// returned one by one; the pool is emptied as a whole.
struct PoolBlock;
struct RecordPool {
    uint32_t recordSize;
    uint32_t recordsPerBlock;
    PoolBlock* first;
    PoolBlock* current;
};

constexpr RecordPool MakePool(uint32_t recordSize, uint32_t recordsPerBlock) {
    return RecordPool{recordSize, recordsPerBlock, nullptr, nullptr};
}
// Sets a new record size and count; the pool must be empty.
void InitPool(RecordPool& pool, uint32_t recordSize, uint32_t recordsPerBlock);
// The next record (uninitialised), or null (result -108).
void* TakeRecord(RecordPool& pool);
template <class T>
T* TakeRecord(RecordPool& pool) {
    return static_cast<T*>(TakeRecord(pool));
}
// Disposes every block and clears both block pointers.
void EmptyPool(RecordPool& pool);
// Keeps the first `count` records (in the order taken) and disposes the blocks after them.
void TruncatePool(RecordPool& pool, size_t count);
// Records handed out so far (for tests and statistics).
size_t PoolRecordCount(const RecordPool& pool);
// The pool's blocks, and the first record of each in the order they were taken into
// starts[0 .. PoolBlockCount). Every block but the last is full, so the pool's record i (in
// the order taken) lies at starts[i / recordsPerBlock] + i % recordsPerBlock records.
size_t PoolBlockCount(const RecordPool& pool);
void PoolBlockStarts(const RecordPool& pool, char** starts);
// The same into a new array (Dispose it), or null (result -108).
char** NewPoolBlockStarts(const RecordPool& pool);
