#pragma once

#include "similar/SimilarDecoder.h"
#include "similar/SimilarSignature.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class SignatureCache;

// Signs a list of photos: each file's signature comes from the cache when
// the file is unchanged, else worker threads decode and sign it. The calling
// thread only looks the cache up, stores new signatures and reports
// progress; results are by the list's index whatever order the workers
// finish in.
class SimilarPipeline {
public:
    using Decoder =
        std::function<std::optional<SimilarInput>(const QString& path, SimilarDecodeError* error)>;
    // Photos done so far and in all; called on the calling thread.
    using Progress = std::function<void(qsizetype done, qsizetype total)>;

    struct Error {
        qsizetype index = 0; // in the path list
        SimilarDecodeError error;
    };
    struct Result {
        // One per path; null for a photo that could not be signed.
        std::vector<std::optional<SimilarSignature>> signatures;
        qsizetype decoded = 0;
        qsizetype fromCache = 0;
        std::vector<Error> errors; // by index
        bool stopped = false;
    };

    // cache may be null (no caching).
    explicit SimilarPipeline(SignatureCache* cache = nullptr) : m_cache(cache) {}

    // DecodeForSimilarity unless replaced (tests count decodes with it).
    void setDecoder(Decoder decoder) { m_decoder = std::move(decoder); }
    // Worker threads; the machine's cores by default.
    void setThreadCount(int threads) { m_threads = threads; }

    // Returns when every photo is signed, or soon after shouldStop says true
    // (then `stopped` is set and the photos not reached have no signature).
    Result run(const QStringList& paths, const Progress& progress = {},
               const std::function<bool()>& shouldStop = {});

private:
    SignatureCache* m_cache;
    Decoder m_decoder;
    int m_threads = 0;
};
