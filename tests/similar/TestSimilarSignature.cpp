/*
 * Tests similar-photo signatures, matching and grouping. It builds synthetic scenes, alters them
 * by resizing, re-encoding, turning, mirroring, cropping or changing brightness, and requires the
 * copies to match the original in both directions at equal distance. Different scenes, burst
 * frames, views from a step apart and plain skies must stay apart unless the distance limit is
 * loosened. Grouping tests check that the largest photo leads each group at distance 0 and 100
 * percent, that chain ends never join, that copies planted among 2000 random signatures are found,
 * and that a stop callback empties the result. Byte tests rebuild the stored layout with
 * QDataStream and a local CRC-32, and require fromBytes to reject damaged or other-version
 * records.
 */
#include "MadeUpSignatures.h"
#include "SimilarScenes.h"
#include "similar/SimilarSignature.h"

#include <QDataStream>
#include <QIODevice>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <set>

using namespace SimilarScenes;

namespace {

// Each value is one kind of alteration; changed() reads amount as a scale factor, JPEG quality,
// degrees, crop fraction or brightness step, and the mirror cases ignore it.
enum class Change {
    Resize,
    Jpeg,
    Rotate,
    MirrorLeftRight,
    MirrorUpsideDown,
    CropCentred,
    CropCorner,
    Brighten,
};

// Passes the amount to the matching SimilarScenes helper; a value outside the enum falls through
// to return the photo unchanged.
QImage changed(const QImage& photo, Change change, double amount) {
    switch (change) {
    case Change::Resize:
        return resized(photo, amount);
    case Change::Jpeg:
        return reencoded(photo, int(amount));
    case Change::Rotate:
        return rotated(photo, int(amount));
    case Change::MirrorLeftRight:
        return photo.mirrored(true, false);
    case Change::MirrorUpsideDown:
        return photo.mirrored(false, true);
    case Change::CropCentred:
        return cropped(photo, amount, true);
    case Change::CropCorner:
        return cropped(photo, amount, false);
    case Change::Brighten:
        return brightened(photo, int(amount));
    }
    return photo;
}

// Two plain skies with close colours but different seeds and parameters, used as look-alikes that
// must stay apart.
QImage sky1() {
    return sky(5, QColor(150, 190, 235), QColor(175, 205, 240), 0, QPointF(200, 150));
}
QImage sky2() {
    return sky(6, QColor(145, 185, 230), QColor(172, 200, 238), 50, QPointF(600, 420));
}

// CRC-32 of zip and PNG, to write a well-formed record of another version.
quint32 crc32(QByteArrayView bytes) {
    // Bitwise CRC-32 with the reflected polynomial 0xedb88320, starting from all ones and inverted
    // at the end; each bit shifts right and XORs the polynomial when the low bit was set.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Collects member indices into a set, so comparisons ignore the order within a group.
std::set<int> indicesOf(const SimilarGroup& group) {
    std::set<int> indices;
    for (const SimilarMember& member : group)
        indices.insert(member.index);
    return indices;
}

} // namespace

// Needed so Change can be a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Change)

class TestSimilarSignature : public QObject {
    Q_OBJECT
private slots:
    void copiesMatch_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<Change>("change");
        QTest::addColumn<double>("amount");
        const struct {
            const char* name;
            Change change;
            double amount;
        } changes[] = {
            {"resized 50 %", Change::Resize, 0.5},
            {"resized 25 %", Change::Resize, 0.25},
            {"resized 12.5 %", Change::Resize, 0.125},
            {"JPEG 90", Change::Jpeg, 90},
            {"JPEG 50", Change::Jpeg, 50},
            {"JPEG 30", Change::Jpeg, 30},
            {"turned 90", Change::Rotate, 90},
            {"turned 180", Change::Rotate, 180},
            {"turned 270", Change::Rotate, 270},
            {"mirrored", Change::MirrorLeftRight, 0},
            {"upside down", Change::MirrorUpsideDown, 0},
            {"cropped 5 % around", Change::CropCentred, 0.05},
            {"cropped 5 % at a corner", Change::CropCorner, 0.05},
            {"brighter", Change::Brighten, 12},
            {"darker", Change::Brighten, -12},
        };
        // Three seeds times fifteen changes give 45 rows.
        for (const quint32 seed : {11u, 22u, 33u})
            for (const auto& c : changes)
                QTest::addRow("scene %u %s", seed, c.name) << seed << c.change << c.amount;
    }

    void copiesMatch() {
        QFETCH(quint32, seed);
        QFETCH(Change, change);
        QFETCH(double, amount);
        const QImage photo = scene(seed);
        const SimilarSignature original = signatureOf(photo);
        const SimilarSignature copy = signatureOf(changed(photo, change, amount));
        // Matches in both directions; the distance must be the same either way.
        const auto match = MatchSimilarPhotos(original, copy, {});
        const auto back = MatchSimilarPhotos(copy, original, {});
        QVERIFY(match);
        QVERIFY(back);
        QCOMPARE(back->distance, match->distance);
    }

    // Copies cut down as a photo editor crops (the centre kept, saved again)
    // and as jpegtran turns a JPEG whose sides are not whole blocks (the
    // partial blocks at the right and bottom dropped, then turned): the index
    // finds each and the thumbnails confirm it.
    void croppedCopiesAreGrouped_data() {
        QTest::addColumn<QImage>("photo");
        QTest::addColumn<QRectF>("kept");
        QTest::addColumn<int>("degrees");
        const struct {
            const char* name;
            QRectF kept;
            int degrees;
        } cuts[] = {
            {"centre 95 %", QRectF(0.025, 0.025, 0.95, 0.95), 0},
            {"centre 90 %", QRectF(0.05, 0.05, 0.9, 0.9), 0},
            {"centre 90 %, turned 90", QRectF(0.05, 0.05, 0.9, 0.9), 90},
            {"partial blocks dropped, turned 180",
             QRectF(0, 0, 1 - 15.0 / kWidth, 1 - 15.0 / kHeight), 180},
            {"partial blocks dropped, turned 270", QRectF(0, 0, 1, 1 - 15.0 / kHeight), 270},
        };
        // Three busy seeds times five cuts plus two plain-scene seeds times five give 25 rows.
        for (const quint32 seed : {5u, 6u, 7u})
            for (const auto& cut : cuts)
                QTest::addRow("busy scene %u, %s", seed, cut.name)
                    << busyScene(seed) << cut.kept << cut.degrees;
        for (const quint32 seed : {11u, 22u})
            for (const auto& cut : cuts)
                QTest::addRow("scene %u, %s", seed, cut.name)
                    << scene(seed) << cut.kept << cut.degrees;
    }

    void croppedCopiesAreGrouped() {
        QFETCH(QImage, photo);
        QFETCH(QRectF, kept);
        QFETCH(int, degrees);
        // Crops first, then turns, then saves again at quality 92, so the copy matches neither
        // side of the original exactly.
        const QImage copy = reencoded(rotated(keptPart(photo, kept), degrees), 92);
        const std::vector<SimilarGroup> groups =
            GroupSimilarPhotos({signatureOf(photo), signatureOf(copy)}, {});
        QCOMPARE(groups.size(), size_t(1));
        QCOMPARE(indicesOf(groups[0]), (std::set<int>{0, 1}));
    }

    void lookAlikesStayApart_data() {
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        QTest::newRow("two scenes") << scene(11) << scene(22);
        QTest::newRow("two other scenes") << scene(33) << scene(44);
        // The second argument to scene makes a near frame of the same scene, which must not match
        // at default settings.
        QTest::newRow("a burst frame") << scene(11) << scene(11, 1);
        QTest::newRow("another burst frame") << scene(22) << scene(22, 1);
        QTest::newRow("two plain skies") << sky1() << sky2();
        QTest::newRow("a sky and a grey wall")
            << sky1() << sky(7, QColor(200, 200, 200), QColor(190, 190, 190), 90, QPointF(0, 0));
    }

    void lookAlikesStayApart() {
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        const SimilarSignature a = signatureOf(first);
        const SimilarSignature b = signatureOf(second);
        QVERIFY(!MatchSimilarPhotos(a, b, {}));
        QVERIFY(!MatchSimilarPhotos(b, a, {}));
        QVERIFY(GroupSimilarPhotos({a, b}, {}).empty());
    }

    // Two views of one scene from a step apart: the near shapes move more
    // than the far ones, so the low frequencies agree as well as a copy's,
    // but the detail does not line up anywhere. Different photos: apart.
    void twoViewsOfOneSceneStayApart_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<double>("step");
        for (const quint32 seed : {5u, 6u, 7u})
            for (const double step : {10.0, 16.0})
                QTest::addRow("busy scene %u, step %g", seed, step) << seed << step;
    }

    void twoViewsOfOneSceneStayApart() {
        QFETCH(quint32, seed);
        QFETCH(double, step);
        const SimilarSignature a = signatureOf(busyScene(seed));
        const SimilarSignature b = signatureOf(busyScene(seed, step));
        QVERIFY(!MatchSimilarPhotos(a, b, {}));
        QVERIFY(GroupSimilarPhotos({a, b}, {}).empty());
    }

    void aLooserMatchJoinsABurst() {
        const SimilarSignature a = signatureOf(scene(22));
        const SimilarSignature b = signatureOf(scene(22, 1));
        SimilarSearchOptions loose;
        // Multiplying before dividing keeps the integer limit at 1.5 times the default, losing at
        // most a half to truncation.
        loose.maxDistance = 3 * SimilarSearchOptions::kDefaultMaxDistance / 2;
        QVERIFY(!MatchSimilarPhotos(a, b, {}));
        QVERIFY(MatchSimilarPhotos(a, b, loose));
    }

    // Plain photos: their hash bits are mostly noise, as far apart between
    // two copies as between copies of a photo with structure, so their
    // thumbnails decide, compared by levels, not stretched to full contrast.
    void plainPhotosNeedMoreThanAHash_data() {
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        QTest::addColumn<int>("changedBits");
        QTest::addColumn<bool>("same");
        const QImage wall = plainRamp(185, 200, 1);
        const QImage photo = scene(33);
        QTest::newRow("a plain copy, equal hashes") << wall << reencoded(wall, 90) << 0 << true;
        QTest::newRow("a plain copy, hashes 60 bits apart")
            << wall << reencoded(wall, 90) << 60 << true;
        QTest::newRow("a copy with structure, hashes 60 bits apart")
            << photo << reencoded(photo, 90) << 60 << true;
        QTest::newRow("a fainter gradient, equal hashes")
            << wall << plainRamp(190, 196, 2) << 0 << false;
        QTest::newRow("a darker wall, equal hashes")
            << wall << plainRamp(150, 200, 2) << 0 << false;
    }

    void plainPhotosNeedMoreThanAHash() {
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        QFETCH(int, changedBits);
        QFETCH(bool, same);
        const SimilarSignature a = signatureOf(first);
        SimilarSignature b = signatureOf(second);
        // Hashes and keys are copied from a so that only the remaining fields, the thumbnails,
        // decide the match.
        b.hashes = a.hashes;
        b.keys = a.keys;
        for (int bit = 0; bit < changedBits; ++bit)
            b.hashes[0][size_t(bit % 4)] ^= quint64(1) << (bit / 4 * 3 + 1);
        QCOMPARE(bool(MatchSimilarPhotos(a, b, {})), same);
        QCOMPARE(bool(MatchSimilarPhotos(b, a, {})), same);
    }

    // Copies of a plain photo (saved again, made smaller, turned) group with
    // it, while another plain photo of nearly the same levels stays apart.
    void plainCopiesGroupWithTheirOriginal_data() {
        QTest::addColumn<QImage>("photo");
        QTest::addColumn<QImage>("other");
        QTest::newRow("a sky") << sky1() << sky2();
        QTest::newRow("a grainy sky") << grainySky(1, QColor(245, 245, 220), QColor(245, 222, 179))
                                      << grainySky(2, QColor(245, 240, 215), QColor(245, 220, 180));
        QTest::newRow("a grainy grey wall")
            << grainySky(3, QColor(200, 200, 200), QColor(190, 190, 190))
            << grainySky(4, QColor(198, 198, 198), QColor(192, 192, 192));
    }

    void plainCopiesGroupWithTheirOriginal() {
        QFETCH(QImage, photo);
        QFETCH(QImage, other);
        // Indices 0 to 3 are the original and three altered copies, and index 4 is the other plain
        // photo, which must be left out of the group.
        const std::vector<QImage> photos = {photo, reencoded(photo, 70),
                                            reencoded(resized(photo, 0.5), 92),
                                            reencoded(rotated(photo, 90), 90), other};
        std::vector<SimilarSignature> signatures;
        for (const QImage& p : photos)
            signatures.push_back(signatureOf(p));
        // A quality below 6 confirms that the case really exercises a plain photo.
        QVERIFY(signatures[0].quality < 6);
        const std::vector<SimilarGroup> groups = GroupSimilarPhotos(signatures, {});
        QCOMPARE(groups.size(), size_t(1));
        QCOMPARE(indicesOf(groups[0]), (std::set<int>{0, 1, 2, 3}));
    }

    void plainSkiesAreFlaggedAsPlain() {
        // A plain sky's quality must be under a quarter of that of a scene with structure.
        QVERIFY(signatureOf(sky1()).quality < signatureOf(scene(11)).quality / 4);
    }

    // Two seeds with their copies among look-alikes, shuffled: one group per
    // seed holding exactly its copies, the full-size original first.
    void groupsGatherEveryCopy() {
        std::vector<QImage> photos;
        std::vector<int> seedOf;
        // Seven images per seed, one of them the unchanged photo, give indices 0 to 6 for seed 11
        // and 7 to 13 for seed 22; the four look-alikes then take 14 to 17 with seed 0.
        for (const quint32 seed : {11u, 22u}) {
            const QImage photo = scene(seed);
            for (const QImage& copy :
                 {resized(photo, 0.5), reencoded(photo, 30), photo, rotated(photo, 90),
                  photo.mirrored(true, false), cropped(photo, 0.05, true),
                  reencoded(resized(photo, 0.25), 50)}) {
                photos.push_back(copy);
                seedOf.push_back(int(seed));
            }
        }
        for (const QImage& other : {scene(11, 1), scene(33), sky1(), sky2()}) {
            photos.push_back(other);
            seedOf.push_back(0);
        }
        std::vector<SimilarSignature> signatures;
        for (const QImage& photo : photos)
            signatures.push_back(signatureOf(photo));

        const std::vector<SimilarGroup> groups = GroupSimilarPhotos(signatures, {});
        QCOMPARE(groups.size(), size_t(2));
        for (const SimilarGroup& group : groups) {
            // The leading member decides which seed the group belongs to, and it must never be a
            // look-alike.
            const int seed = seedOf[size_t(group.front().index)];
            QVERIFY(seed != 0);
            std::set<int> expected;
            for (size_t i = 0; i < seedOf.size(); ++i)
                if (seedOf[i] == seed)
                    expected.insert(int(i));
            QCOMPARE(indicesOf(group), expected);
            const QImage& first = photos[size_t(group.front().index)];
            // The leader is a full-size copy, at distance 0 and 100 percent from itself.
            QCOMPARE(first.size(), QSize(kWidth, kHeight));
            QCOMPARE(group.front().distance, 0);
            QCOMPARE(group.front().similarityPercent, 100);
            for (const SimilarMember& member : group)
                QCOMPARE(member.similarityPercent, SimilarityPercent(member.distance));
        }
        // The two groups must belong to different seeds, not be two groups for one seed.
        QVERIFY(seedOf[size_t(groups[0].front().index)] != seedOf[size_t(groups[1].front().index)]);
    }

    // A matches B and B matches C, but A and C are too far apart: they never
    // share a group, whichever comes first.
    void aChainDoesNotJoinItsEnds() {
        const QImage base = scene(11);
        const QImage other = scene(44);
        // Paints the other scene over base at opacity t, so 0.06 and 0.12 drift step by step from
        // a towards c.
        auto blend = [&](double t) {
            QImage out = base;
            QPainter painter(&out);
            painter.setOpacity(t);
            painter.drawImage(0, 0, other);
            return out;
        };
        SimilarSignature a = signatureOf(base);
        SimilarSignature b = signatureOf(blend(0.06));
        SimilarSignature c = signatureOf(blend(0.12));
        // The same hashes, so that only the finer comparison tells them apart.
        for (SimilarSignature* s : {&b, &c}) {
            s->hashes = a.hashes;
            s->keys = a.keys;
        }
        QVERIFY(MatchSimilarPhotos(a, b, {}));
        QVERIFY(MatchSimilarPhotos(b, c, {}));
        QVERIFY(!MatchSimilarPhotos(a, c, {}));

        // Four input orders; in each one exactly one pair is grouped and the third photo is left
        // out.
        const std::vector<std::vector<SimilarSignature>> orders = {
            {a, b, c}, {c, b, a}, {b, a, c}, {b, c, a}};
        for (const auto& order : orders) {
            const std::vector<SimilarGroup> groups = GroupSimilarPhotos(order, {});
            QCOMPARE(groups.size(), size_t(1));
            QCOMPARE(groups[0].size(), size_t(2));
        }
        // A bigger middle photo leads its group; the ends are left over.
        b.photoWidth *= 2;
        const std::vector<SimilarGroup> groups = GroupSimilarPhotos({a, b, c}, {});
        QCOMPARE(groups.size(), size_t(1));
        QCOMPARE(groups[0].front().index, 1);
    }

    // Many photos, so that the search runs on every core: each planted copy
    // is found through the index, upright ones up to 7 key bits away and
    // turned ones up to 3, and nothing else is grouped.
    void plantedCopiesAreFoundAmongThousands() {
        // A fixed seed makes the 2000 random signatures and their copies the same on every run.
        QRandomGenerator random(7);
        std::vector<SimilarSignature> signatures;
        for (int i = 0; i < 2000; ++i)
            signatures.push_back(randomSignature(random, 30));
        std::set<std::set<int>> expected;
        // Every tenth signature gets one copy, 200 in all, at indices 2000 to 2199; variant cycles
        // through kSimilarVariants, and variant 0 (for example base 0) allows 7 changed key bits
        // while the others allow 3.
        for (int base = 0; base < 2000; base += 10) {
            const int variant = (base / 10) % kSimilarVariants;
            const int keyBits = variant == 0 ? 7 : 3;
            signatures.push_back(
                plantedCopy(signatures[size_t(base)], variant, 20, keyBits, 0, random));
            // Each expected group is exactly the base and its planted copy, the last signature
            // pushed.
            expected.insert({base, int(signatures.size()) - 1});
        }
        const std::vector<SimilarGroup> groups = GroupSimilarPhotos(signatures, {});
        std::set<std::set<int>> found;
        for (const SimilarGroup& group : groups) {
            // A copy's index is 2000 or higher, so the original must lead the group.
            QVERIFY(group.front().index < 2000); // the larger original first
            found.insert(indicesOf(group));
        }
        QCOMPARE(found, expected);
    }

    void aStoppedSearchGivesNoGroups() {
        const SimilarSignature a = signatureOf(scene(11));
        const SimilarSignature b = signatureOf(resized(scene(11), 0.5));
        QCOMPARE(GroupSimilarPhotos({a, b}, {}).size(), size_t(1));
        // A stop callback that always returns true must give no groups, though the same pair
        // groups without it.
        QVERIFY(GroupSimilarPhotos({a, b}, {}, [] { return true; }).empty());
    }

    void bytesRoundTrip() {
        const SimilarSignature original = signatureOf(scene(22));
        const auto back = SimilarSignature::fromBytes(original.toBytes());
        QVERIFY(back);
        QCOMPARE(back->photoWidth, kWidth);
        QCOMPARE(back->photoHeight, kHeight);
        QCOMPARE(back->quality, original.quality);
        QVERIFY(back->hashes == original.hashes);
        QVERIFY(back->keys == original.keys);
        QVERIFY(back->thumbnail == original.thumbnail);
        QCOMPARE(back->toBytes(), original.toBytes());
    }

    // The stored layout stays that of the caches already written (big-endian
    // numbers as QDataStream writes them, the thumbnails' bytes, a CRC), so
    // that a rescan after an update reads them instead of decoding again.
    void bytesKeepTheirLayout_data() {
        QTest::addColumn<int>("seed");
        QTest::newRow("a photo's signature") << 0;
        QTest::newRow("made-up signature") << 1;
        QTest::newRow("another made-up signature") << 2;
    }

    void bytesKeepTheirLayout() {
        QFETCH(int, seed);
        // Seed 0 uses a real photo's signature; the other seeds make a random one from a generator
        // seeded with seed * 7919.
        QRandomGenerator random(quint32(seed) * 7919u);
        const SimilarSignature s = seed == 0 ? signatureOf(scene(22)) : randomSignature(random);
        QByteArray expected;
        {
            QDataStream out(&expected, QIODevice::WriteOnly);
            // Fixes the stream format and floating-point width so that the expected bytes follow
            // the stored layout.
            out.setVersion(QDataStream::Qt_6_0);
            out.setFloatingPointPrecision(QDataStream::SinglePrecision);
            // Header: magic number, version, width and height, then quality, each written
            // big-endian by QDataStream.
            out << quint32(0x51534947) << qint32(SimilarSignature::kVersion) << qint32(s.photoWidth)
                << qint32(s.photoHeight) << s.quality;
            for (const SimilarHash& hash : s.hashes)
                for (const quint64 word : hash)
                    out << word;
            for (const quint64 key : s.keys)
                out << key;
            for (const SimilarHash& hash : s.windowHashes)
                for (const quint64 word : hash)
                    out << word;
            for (const quint64 key : s.windowKeys)
                out << key;
            // Thumbnail pixels are written as raw bytes with no length prefix, so their sizes must
            // be fixed by the layout itself.
            for (const auto& pixels : s.windowThumbnails)
                out.writeRawData(reinterpret_cast<const char*>(pixels.data()), int(pixels.size()));
            out.writeRawData(reinterpret_cast<const char*>(s.thumbnail.data()),
                             int(s.thumbnail.size()));
            // The CRC covers every byte written so far and is appended big-endian.
            out << crc32(expected);
        }
        QCOMPARE(s.toBytes(), expected);
        const auto back = SimilarSignature::fromBytes(expected);
        QVERIFY(back);
        QCOMPARE(back->toBytes(), expected);
        QCOMPARE(back->quality, s.quality);
        QVERIFY(back->windowHashes == s.windowHashes);
        QVERIFY(back->windowKeys == s.windowKeys);
        QVERIFY(back->windowThumbnails == s.windowThumbnails);
    }

    void damagedBytesGiveNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = signatureOf(scene(22)).toBytes();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << good.first(good.size() - 1);
        QTest::newRow("cut to the header") << good.first(20);
        QTest::newRow("one byte more") << good + '\0';
        for (const qsizetype at :
             {qsizetype(0), qsizetype(9), qsizetype(100), good.size() / 2, good.size() - 1}) {
            QByteArray damaged = good;
            damaged[at] = char(damaged[at] ^ 0x10);
            QTest::addRow("one bit changed at %lld", qlonglong(at)) << damaged;
        }
        // Well-formed, checksum and all, but written by another version.
        QByteArray other = good.first(good.size() - 4);
        other[7] = char(other[7] + 1);
        const quint32 crc = crc32(other);
        // Appends the new CRC with the high byte first, matching how QDataStream writes it, so
        // only the version check can reject this record.
        for (int shift = 24; shift >= 0; shift -= 8)
            other += char(crc >> shift);
        QTest::newRow("another version") << other;
    }

    void damagedBytesGiveNothing() {
        QFETCH(QByteArray, bytes);
        // fromBytes must return an empty result for every damaged or other-version input.
        QVERIFY(!SimilarSignature::fromBytes(bytes));
    }
};

QTEST_MAIN(TestSimilarSignature)
#include "TestSimilarSignature.moc"
