/*
 * Keeps similarity signatures in an SQLite table keyed by device and inode, and returns a stored
 * signature only while the file's size and nanosecond modification time still match. open resets
 * any table of another signature version, then prepares m_find and m_store, which every later
 * lookup and store reuses. Once m_db is null, every call does nothing. Stores build up in one
 * transaction that begin opens and that commit or the destructor closes. A code meaning a damaged
 * or foreign file makes the object delete the file and reopen it, at most once per object, as
 * m_rebuilt records.
 */
#include "similar/SignatureCache.h"

#include "settings/SettingsStore.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Masking off the extended bits lets, for example, SQLITE_CORRUPT_VTAB count as SQLITE_CORRUPT;
// busy, full-disk or permission codes are not damage and never lead to deleting the file.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

} // namespace

std::optional<SignatureKey> SignatureKeyOf(const QString& path) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link gives no key instead of its target's; a directory
    // or device gives none either.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The time is folded into nanoseconds: 12 s and 5 ns become 12000000005.
    return SignatureKey{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

QString SignatureCache::defaultPath() {
    return pathIn(SettingsStore::setLogPath());
}

QString SignatureCache::pathIn(const QString& dataFolder) {
    return dataFolder + QStringLiteral("similar-cache.sqlite");
}

SignatureCache::SignatureCache(const QString& path) : m_path(path) {
    // Only a damage code deletes the file; an unwritable folder or a lock leaves the file alone
    // and the cache closed. discardDamaged sets m_rebuilt, so later damage met in find or store no
    // longer rebuilds.
    if (!open() && isDamage(m_lastCode)) {
        discardDamaged();
        open();
    }
}

SignatureCache::~SignatureCache() {
    // Commit comes before closing, because closing a connection with an open transaction rolls it
    // back and loses the stores since the last commit.
    commit();
    closeDb();
}

void SignatureCache::closeDb() {
    // Statements must be finalized before sqlite3_close; finalizing null does nothing, so this
    // also runs after an open that failed before preparing.
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_store);
    m_find = m_store = nullptr;
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    m_inTransaction = false;
}

bool SignatureCache::open() {
    const QByteArray name = QFile::encodeName(m_path);
    // NOFOLLOW refuses a path that is a symbolic link. A failed open can still leave a handle in
    // m_db, which closeDb releases.
    m_lastCode =
        sqlite3_open_v2(name.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (m_lastCode != SQLITE_OK) {
        closeDb();
        return false;
    }
    // Waits up to two seconds for another connection's lock before a call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 2000);
    if (!createSchema()) {
        m_lastCode = sqlite3_extended_errcode(m_db);
        closeDb();
        return false;
    }
    return true;
}

// The schema of this signature version; a database of another version is emptied.
bool SignatureCache::createSchema() {
    sqlite3_stmt* version = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &version, nullptr) != SQLITE_OK)
        return false;
    const bool read = sqlite3_step(version) == SQLITE_ROW;
    const int stored = read ? sqlite3_column_int(version, 0) : -1;
    sqlite3_finalize(version);
    if (!read)
        return false;
    if (stored != SimilarSignature::kVersion) {
        const QByteArray reset = "DROP TABLE IF EXISTS signatures;"
                                 "CREATE TABLE signatures(device INTEGER NOT NULL, inode INTEGER "
                                 "NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, "
                                 "signature BLOB NOT NULL, PRIMARY KEY(device, inode)) "
                                 "WITHOUT ROWID;"
                                 "PRAGMA user_version = " +
                                 QByteArray::number(SimilarSignature::kVersion) + ";";
        // sqlite3_exec runs the drop, create and version update in order and stops at the first
        // failure, which makes open close the database.
        if (sqlite3_exec(m_db, reset.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    // A lost write costs a decode, never a wrong signature: the journal keeps
    // the file whole; syncing every commit is not needed.
    sqlite3_exec(m_db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    // Both statements live as long as the connection and are reset and rebound for each use.
    return sqlite3_prepare_v2(m_db,
                              "SELECT size, modified, signature FROM signatures "
                              "WHERE device = ?1 AND inode = ?2",
                              -1, &m_find, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "INSERT OR REPLACE INTO signatures(device, inode, size, modified, "
                              "signature) VALUES (?1, ?2, ?3, ?4, ?5)",
                              -1, &m_store, nullptr) == SQLITE_OK;
}

// Throws the file away and starts afresh, once a session: a file that is not
// a database, or a damaged one, is only a lost cache.
void SignatureCache::discardDamaged() {
    // The connection is closed before the unlink, so the file is not deleted while it is still in
    // use.
    closeDb();
    m_rebuilt = true;
    const QByteArray name = QFile::encodeName(m_path);
    // Only a regular file is removed: never what a link points at.
    struct stat st {};
    // SQLite's rollback journal sits at the database name plus "-journal"; left behind, it could
    // be replayed into the new file.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::unlink(name.constData());
        ::unlink(QByteArray(name + "-journal").constData());
    }
}

std::optional<SimilarSignature> SignatureCache::find(const SignatureKey& key) {
    if (!m_db)
        return std::nullopt;
    // A previous step may have left the statement mid-row, so it is reset before new values are
    // bound.
    sqlite3_reset(m_find);
    sqlite3_bind_int64(m_find, 1, sqlite3_int64(key.device));
    sqlite3_bind_int64(m_find, 2, sqlite3_int64(key.inode));
    const int rc = sqlite3_step(m_find);
    std::optional<SimilarSignature> found;
    // A row with another size or time counts as not found; it stays until store replaces it by
    // primary key through INSERT OR REPLACE.
    if (rc == SQLITE_ROW && sqlite3_column_int64(m_find, 0) == key.size &&
        sqlite3_column_int64(m_find, 1) == key.modifiedNs) {
        const void* blob = sqlite3_column_blob(m_find, 2);
        const int length = sqlite3_column_bytes(m_find, 2);
        if (blob && length > 0)
            found = SimilarSignature::fromBytes(
                QByteArray(static_cast<const char*>(blob), qsizetype(length)));
    }
    // Resetting again releases the statement's read lock between calls.
    sqlite3_reset(m_find);
    // SQLITE_DONE only means no row, so it is not an error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        recoverFrom(rc);
    return found;
}

// A damaged file is thrown away and started afresh, once a session.
void SignatureCache::recoverFrom(int code) {
    // With m_rebuilt set, a second damage code leaves the cache as it is.
    if (isDamage(code) && !m_rebuilt) {
        discardDamaged();
        open();
    }
}

// Whether reading every row costs less than looking each key up: a lookup
// costs about two rows' reading, and the file holds at most a row for each
// signature's bytes it could fit.
bool SignatureCache::wholeTableIsCheaper(size_t keys) {
    sqlite3_stmt* pragma = nullptr;
    qint64 fileBytes = 0;
    // If this query fails, fileBytes stays 0, mostRows becomes 0 and the whole-table pass is
    // chosen.
    if (sqlite3_prepare_v2(m_db,
                           "SELECT page_count * page_size FROM pragma_page_count(), "
                           "pragma_page_size()",
                           -1, &pragma, nullptr) == SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW)
        fileBytes = sqlite3_column_int64(pragma, 0);
    sqlite3_finalize(pragma);
    // For example, a 4 MiB file and 64-byte signatures give mostRows 65536, so the pass is chosen
    // from 16384 keys up.
    const qint64 mostRows = fileBytes / qint64(SimilarSignature().toBytes().size());
    return qint64(keys) * 4 >= mostRows;
}

std::vector<std::optional<SimilarSignature>>
SignatureCache::findAll(const std::vector<std::optional<SignatureKey>>& keys,
                        const std::function<bool()>& shouldStop) {
    std::vector<std::optional<SimilarSignature>> found(keys.size());
    if (!m_db)
        return found;
    // The keys in the table's order (SQLite compares its integers signed).
    auto order = [](const SignatureKey& key) {
        // Device and inode are unsigned, but SQLite sorts them as signed 64-bit integers, so
        // values above 2^63 come first; the merge below needs this same order.
        return std::pair<qint64, qint64>(qint64(key.device), qint64(key.inode));
    };
    std::vector<size_t> sorted;
    sorted.reserve(keys.size());
    // Null keys are left out, so their results stay null.
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i])
            sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end(),
              [&](size_t a, size_t b) { return order(*keys[a]) < order(*keys[b]); });
    if (sorted.empty())
        return found;

    // firstColumn is 2 for the full scan, whose rows start with device and inode, and 0 for
    // m_find.
    auto take = [&](size_t index, sqlite3_stmt* row, int firstColumn) {
        const SignatureKey& key = *keys[index];
        if (sqlite3_column_int64(row, firstColumn) != key.size ||
            sqlite3_column_int64(row, firstColumn + 1) != key.modifiedNs)
            return;
        const void* blob = sqlite3_column_blob(row, firstColumn + 2);
        const int length = sqlite3_column_bytes(row, firstColumn + 2);
        if (blob && length > 0)
            found[index] = SimilarSignature::fromBytes(
                QByteArrayView(static_cast<const char*>(blob), qsizetype(length)));
    };
    auto stopNow = [&shouldStop](size_t step) {
        // shouldStop is polled once every 256 steps, at steps 255, 511 and so on.
        return (step & 255) == 255 && shouldStop && shouldStop();
    };

    // SQLite does not nest BEGIN, so an open store transaction is joined instead. An own
    // transaction keeps one read snapshot across all lookups.
    const bool ownTransaction =
        !m_inTransaction && sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    if (wholeTableIsCheaper(sorted.size())) {
        sqlite3_stmt* all = nullptr;
        rc = sqlite3_prepare_v2(m_db,
                                "SELECT device, inode, size, modified, signature FROM signatures "
                                "ORDER BY device, inode",
                                -1, &all, nullptr);
        if (rc == SQLITE_OK) {
            size_t next = 0;
            size_t step = 0;
            while (next < sorted.size() && (rc = sqlite3_step(all)) == SQLITE_ROW) {
                if (stopNow(step++))
                    break;
                const std::pair<qint64, qint64> row(sqlite3_column_int64(all, 0),
                                                    sqlite3_column_int64(all, 1));
                // Keys smaller than the row have no row in the table and stay null; duplicates
                // already served by the previous row are skipped here too.
                while (next < sorted.size() && order(*keys[sorted[next]]) < row)
                    ++next;
                // Two paths can name one file (hard links): each gets it.
                for (size_t same = next; same < sorted.size() && order(*keys[sorted[same]]) == row;
                     ++same)
                    take(sorted[same], all, 2);
            }
        }
        sqlite3_finalize(all);
    } else {
        for (size_t step = 0; step < sorted.size(); ++step) {
            if (stopNow(step))
                break;
            const SignatureKey& key = *keys[sorted[step]];
            sqlite3_reset(m_find);
            sqlite3_bind_int64(m_find, 1, sqlite3_int64(key.device));
            sqlite3_bind_int64(m_find, 2, sqlite3_int64(key.inode));
            rc = sqlite3_step(m_find);
            if (rc == SQLITE_ROW)
                take(sorted[step], m_find, 0);
            else if (rc != SQLITE_DONE)
                break;
        }
        sqlite3_reset(m_find);
    }
    // Committing a transaction that only read simply ends it.
    if (ownTransaction)
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK)
        recoverFrom(rc);
    return found;
}

bool SignatureCache::begin() {
    if (m_inTransaction)
        return true;
    // If BEGIN fails, store drops the signature it was given.
    m_inTransaction = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    return m_inTransaction;
}

void SignatureCache::store(const SignatureKey& key, const SimilarSignature& signature) {
    if (!m_db || !begin())
        return;
    const QByteArray bytes = signature.toBytes();
    sqlite3_reset(m_store);
    sqlite3_bind_int64(m_store, 1, sqlite3_int64(key.device));
    sqlite3_bind_int64(m_store, 2, sqlite3_int64(key.inode));
    sqlite3_bind_int64(m_store, 3, key.size);
    sqlite3_bind_int64(m_store, 4, key.modifiedNs);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since bytes is destroyed when store returns.
    sqlite3_bind_blob(m_store, 5, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(m_store);
    sqlite3_reset(m_store);
    // A rebuild closes the connection, so this signature and the uncommitted ones before it are
    // lost.
    if (rc != SQLITE_DONE)
        recoverFrom(rc);
}

void SignatureCache::commit() {
    if (!m_db || !m_inTransaction)
        return;
    // The flag is cleared first, so a failed commit is not attempted again by the destructor.
    m_inTransaction = false;
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // ROLLBACK ends the transaction that a failed COMMIT may leave open.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        recoverFrom(rc);
    }
}

bool SignatureCache::clear(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A file that does not exist counts as cleared.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    // Anything but a regular file is refused, so a link and its target are left untouched.
    if (!S_ISREG(st.st_mode))
        return false;
    ::unlink(QByteArray(name + "-journal").constData());
    // The journal's unlink result is ignored; only removing the database decides the answer.
    return ::unlink(name.constData()) == 0;
}
