/*
 * Serves the run's memory from the session's buffer suite and builds record pools on top of it. A
 * pool is a linked chain of blocks: records are taken from the current block, and a new one is
 * linked behind it once it is full. Addresses therefore stay put while the pool grows, and die
 * when it is emptied or cut short.
 */
#include "core/memory.h"

#include "core/session.h"

using hostapi::memFullErr;

void* AllocateBlock(size_t n) {
    hostapi::PSBufferSuite1* suite = gSession ? gSession->buffers : nullptr;
    // The suite takes 32-bit sizes, so a larger request is refused here; narrowed, 2^32 + 16 bytes
    // would become 16.
    if (!suite || n > UINT32_MAX) {
        SetResult(memFullErr);
        return nullptr;
    }
    uint32_t size = static_cast<uint32_t>(n);
    void* p = suite->New(&size, size);
    if (!p) SetResult(memFullErr);
    return p;
}

void ReportOutOfMemory() { SetResult(memFullErr); }

void DisposeBlock(void** p) {
    if (!*p) return;
    if (gSession && gSession->buffers) {
        hostapi::Ptr ptr = static_cast<hostapi::Ptr>(*p);
        gSession->buffers->Dispose(&ptr);
    }
    *p = nullptr;
}

size_t BlockSize(const void* p) {
    if (!p || !gSession || !gSession->buffers) return 0;
    return gSession->buffers->GetSize(static_cast<hostapi::Ptr>(const_cast<void*>(p)));
}

// Each block: its record count and the link to the next block, then the records. The header
// is padded to 16 bytes so that records holding doubles stay aligned on both builds.
struct PoolBlock {
    uint32_t count;
    PoolBlock* next;
};
// The header itself takes 4 + 4 (padding) + 8 = 16 bytes with 64-bit pointers and 8 with 32-bit
// ones.
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(PoolBlock) <= kBlockHeader);

void InitPool(RecordPool& pool, uint32_t recordSize, uint32_t recordsPerBlock) {
    // Old blocks go first, since their fill counts only make sense under the old record size and
    // count.
    EmptyPool(pool);
    pool.recordSize = recordSize;
    pool.recordsPerBlock = recordsPerBlock;
}

void* TakeRecord(RecordPool& pool) {
    PoolBlock* block = pool.current;
    if (!block || block->count >= pool.recordsPerBlock) {
        size_t bytes = size_t(pool.recordSize) * pool.recordsPerBlock + kBlockHeader;
        block = static_cast<PoolBlock*>(AllocateBlock(bytes));
        // A refusal leaves the chain as it was, so records already taken stay valid.
        if (!block) return nullptr;
        block->count = 0;
        block->next = nullptr;
        if (pool.current)
            pool.current->next = block;
        else
            pool.first = block;
        pool.current = block;
    }
    char* records = reinterpret_cast<char*>(block) + kBlockHeader;
    return records + size_t(block->count++) * pool.recordSize;
}

void EmptyPool(RecordPool& pool) {
    PoolBlock* block = pool.first;
    while (block) {
        // The link lives inside the block, so it is read before the block goes.
        PoolBlock* next = block->next;
        Dispose(block);
        block = next;
    }
    pool.first = pool.current = nullptr;
}

// With 4 records a block and counts 4, 4, 2, keeping 5 leaves 4 and 1 and disposes the third
// block.
void TruncatePool(RecordPool& pool, size_t count) {
    PoolBlock** at = &pool.first;
    PoolBlock* last = nullptr;
    while (*at && count > 0) {
        if ((*at)->count > count) (*at)->count = uint32_t(count);
        count -= (*at)->count;
        last = *at;
        at = &(*at)->next;
    }
    for (PoolBlock* b = *at; b;) {
        PoolBlock* next = b->next;
        Dispose(b);
        b = next;
    }
    *at = nullptr;
    // The next record then follows the last one kept, filling the shortened block first.
    pool.current = last;
    if (!last) pool.first = nullptr;
}

size_t PoolBlockCount(const RecordPool& pool) {
    size_t n = 0;
    for (const PoolBlock* b = pool.first; b; b = b->next) ++n;
    return n;
}

void PoolBlockStarts(const RecordPool& pool, char** starts) {
    for (PoolBlock* b = pool.first; b; b = b->next) *starts++ = reinterpret_cast<char*>(b) + kBlockHeader;
}

char** NewPoolBlockStarts(const RecordPool& pool) {
    char** starts = AllocateArray<char*>(PoolBlockCount(pool));
    if (starts) PoolBlockStarts(pool, starts);
    return starts;
}

size_t PoolRecordCount(const RecordPool& pool) {
    size_t n = 0;
    for (const PoolBlock* b = pool.first; b; b = b->next) n += b->count;
    return n;
}
