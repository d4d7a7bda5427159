/*
 * Builds the search callable. Each call opens a signature cache when cachePath yields a non-empty
 * path, signs the request's paths through SimilarPipeline, and reports each decode error with its
 * path. Unless the run was stopped, it then groups the signed photos. Group members are translated
 * back to request path indices and carry the photo's dimensions.
 */
#include "similar/SimilarScan.h"

#include "similar/SignatureCache.h"
#include "similar/SimilarPipeline.h"

#include <optional>

SimilarSearch MakeSimilarSearch(std::function<QString()> cachePath) {
    return [cachePath = std::move(cachePath)](const SimilarScanRequest& request) {
        // The cache lives only for this one call; it stays empty when no path is given.
        std::optional<SignatureCache> cache;
        const QString path = cachePath ? cachePath() : QString();
        if (!path.isEmpty())
            cache.emplace(path);
        SimilarPipeline pipeline(cache ? &*cache : nullptr);
        const SimilarPipeline::Result signedPhotos =
            pipeline.run(request.paths, request.progress, request.shouldStop);
        cache.reset(); // commits what was signed, stopped or not
        if (request.error) {
            for (const SimilarPipeline::Error& e : signedPhotos.errors)
                request.error(e.error.number, e.error.reason, request.paths[e.index]);
        }
        // A stopped scan yields no groups, though signatures already stored in the cache are kept.
        if (signedPhotos.stopped)
            return SimilarScanGroups{};

        // Only the photos that have a signature take part.
        std::vector<SimilarSignature> signatures;
        // Maps a position in the compact signatures vector back to the request index; for example,
        // if path 1 of 0 to 3 is unsigned, fileOf is {0, 2, 3}.
        std::vector<qsizetype> fileOf;
        for (size_t i = 0; i < signedPhotos.signatures.size(); ++i) {
            if (const std::optional<SimilarSignature>& s = signedPhotos.signatures[i]) {
                signatures.push_back(*s);
                fileOf.push_back(qsizetype(i));
            }
        }
        const std::vector<SimilarGroup> groups =
            GroupSimilarPhotos(signatures, SimilarSearchOptions{}, request.shouldStop);
        SimilarScanGroups result;
        result.reserve(groups.size());
        for (const SimilarGroup& g : groups) {
            std::vector<SimilarScanMember>& members = result.emplace_back();
            for (const SimilarMember& m : g) {
                // m.index counts within the compact vector, not the request paths.
                const SimilarSignature& s = signatures[size_t(m.index)];
                members.push_back(
                    {fileOf[size_t(m.index)], m.similarityPercent, s.photoWidth, s.photoHeight});
            }
        }
        return result;
    };
}
