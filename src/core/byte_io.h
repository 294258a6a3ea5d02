// Little-endian, unpadded byte streams for the module's own files and blobs. Values are
// written and read one byte at a time, so the layout never depends on the compiler's struct
// packing or on the machine's byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Writes into a buffer of known capacity. Without a buffer it only counts, so the same
// serialiser can size a block before filling it. A write that doesn't fit fails the writer
// and every later write is a no-op.
class ByteWriter {
public:
    ByteWriter() = default;
    ByteWriter(uint8_t* buffer, size_t capacity) : data_(buffer), capacity_(capacity) {}

    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    // A text: its 16-bit byte count, then the bytes.
    void Text(const char* s, size_t n) {
        U16(uint16_t(n));
        Bytes(s, n);
    }
    void Bytes(const void* p, size_t n) {
        if (!ok_) return;
        if (data_) {
            if (n > capacity_ - size_) {
                ok_ = false;
                return;
            }
            if (n) memcpy(data_ + size_, p, n);
        }
        size_ += n;
    }

    size_t Size() const { return size_; }
    bool Ok() const { return ok_; }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
    bool ok_ = true;
};

// Reads from bytes that are really there: a read past the end fails the reader, leaves the
// destination untouched, and every later read fails too.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = std::bit_cast<float>(u);
        return true;
    }
    bool Bytes(void* p, size_t n) {
        if (!ok_ || n > size_ - at_) return ok_ = false;
        if (n) memcpy(p, data_ + at_, n);
        at_ += n;
        return true;
    }
    bool Skip(size_t n) {
        if (!ok_ || n > size_ - at_) return ok_ = false;
        at_ += n;
        return true;
    }

    bool Ok() const { return ok_; }
    size_t Remaining() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};
