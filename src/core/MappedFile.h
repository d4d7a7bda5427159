#pragma once

#include <QtGlobal>

#include <cstddef>

// A read-only shared mapping of an open regular file: its cached bytes are
// read where the page cache holds them, with no copy into a buffer.
//
// A file that shrinks after it was mapped makes the pages past its new end
// raise SIGBUS when touched. Mapped bytes are therefore only ever read
// through the guarded functions below, which turn that signal into a failed
// read on the thread that touched the page; the rest of the program never
// sees it. A SIGBUS anywhere else still ends the program as before.
class MappedFile {
public:
    MappedFile() = default;
    // Maps `length` bytes of `fd` from offset 0 (the descriptor may be closed
    // afterwards). Fails (isMapped() false) for an empty length or when the
    // kernel refuses, e.g. a file system without mappings.
    MappedFile(int fd, qint64 length);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool isMapped() const { return m_data != nullptr; }
    qint64 length() const { return m_length; }
    // The mapped bytes: read them only through the guarded functions.
    const char* data() const { return static_cast<const char*>(m_data); }

    // Tells the kernel how the bytes will be read: `sequential` for reading
    // front to back (read-ahead), else scattered positions (none).
    void adviseAccess(bool sequential) const;
    // True when the pages holding every one of `offsets` (ascending, each
    // below length()) are in the page cache: reading them waits for no disk.
    bool pagesCached(const qint64* offsets, size_t n) const;
    // Unmaps the pages of [offset, offset + n) from the process and leaves
    // them to the page cache: a later read maps them again. Keeps the resident
    // memory of a long file that is read front to back small.
    void dropPages(qint64 offset, qint64 n) const;

private:
    void release();

    void* m_data = nullptr;
    qint64 m_length = 0;
};

// Each returns false, with nothing else changed, when a mapped page could
// not be read (the file shrank under the mapping, or an I/O error).

// Copies `n` bytes from mapped memory.
bool GuardedCopy(char* to, const char* from, size_t n);
// Compares `n` bytes, either or both mapped; `equal` gets the answer.
bool GuardedEqual(const char* a, const char* b, size_t n, bool& equal);
// key[i] = base[offsets[i] - origin] for i < n: `base` holds the bytes from
// offset `origin` of the file on.
bool GuardedGather(const char* base, const qint64* offsets, size_t n, char* key, qint64 origin = 0);
// at = the index of the first byte where a and b differ, or n when none does.
bool GuardedMismatch(const char* a, const char* b, size_t n, size_t& at);
// A quick hash of `n` bytes in memory: equal bytes give equal hashes.
quint64 BytesHash(const char* bytes, size_t n);
// hash = BytesHash(bytes, n), the bytes mapped.
bool GuardedHash(const char* bytes, size_t n, size_t& hash);
