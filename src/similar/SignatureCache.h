#pragma once

#include "similar/SimilarSignature.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Where a file's signature is remembered: its device and inode (so that a
// moved or renamed file keeps it), checked against its length and
// modification time (so that a changed file is decoded again).
struct SignatureKey {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

// The key of a regular file (never through a link); null when it cannot be read.
std::optional<SignatureKey> SignatureKeyOf(const QString& path);

// The similarity search's signatures in an SQLite database. A database that
// is missing, of another signature version or damaged is started afresh; when
// not even that works (an unwritable folder) the cache stays closed and every
// call does nothing, so that the search works on without it.
class SignatureCache {
public:
    // similar-cache.sqlite in the program's data folder, next to settings.ini.
    static QString defaultPath();
    // similar-cache.sqlite in the given data folder (which ends in a separator).
    static QString pathIn(const QString& dataFolder);

    explicit SignatureCache(const QString& path);
    ~SignatureCache();
    SignatureCache(const SignatureCache&) = delete;
    SignatureCache& operator=(const SignatureCache&) = delete;

    bool isOpen() const { return m_db != nullptr; }

    std::optional<SimilarSignature> find(const SignatureKey& key);
    // The signatures of many files at once, by the list's index: null where
    // the key is null, the cache does not know the file or the file changed.
    // One pass over the table in key order when the list holds much of it,
    // else one lookup a key, all in one read. shouldStop is polled regularly;
    // when it says true, the keys not reached yet stay null.
    std::vector<std::optional<SimilarSignature>>
    findAll(const std::vector<std::optional<SignatureKey>>& keys,
            const std::function<bool()>& shouldStop = {});
    void store(const SignatureKey& key, const SimilarSignature& signature);
    // Writes everything stored since the last commit. Stores are grouped in
    // one transaction between commits (the destructor commits too).
    void commit();

    // Empties the cache file (the Settings dialog's button). False when the
    // file stayed (its folder is not writable).
    static bool clear(const QString& path);

private:
    bool open();
    bool createSchema();
    void discardDamaged();
    void closeDb();
    bool begin();
    bool wholeTableIsCheaper(size_t keys);
    void recoverFrom(int code);

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_store = nullptr;
    bool m_inTransaction = false;
    int m_lastCode = 0;
    bool m_rebuilt = false; // started afresh once in this session already
};
