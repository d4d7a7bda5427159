#include "decode/PhotoLoader.h"

#include "decode/Av1Decoder.h"
#include "decode/HevcDecoder.h"
#include "decode/PlaneShrink.h"
#include "decode/PluginPicture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <QThread>
#include <QTransform>
#include <QtEndian>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <omp.h>
#ifdef QUORVANE_HAVE_MAGICK
#include <Magick++.h>
#include <tiffio.h>
#endif

namespace {

// The most pixels a decoder may allocate at full size. Decoders that scale
// while they decode (JPEG) may open bigger photos since they never hold them whole.
constexpr qint64 kMaxFullPixels = 100'000'000;
constexpr qint64 kMaxScaledPixels = 16 * kMaxFullPixels;
// Larger files are not read for a preview.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;

bool withinPixels(const QSize& size, qint64 limit) {
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= limit;
}

// The size to decode at: the photo scaled down to cover fitInto, never up.
QSize decodeSize(const QSize& photo, const QSize& fitInto) {
    if (!fitInto.isValid() || fitInto.isEmpty() || !photo.isValid())
        return photo;
    if (photo.width() <= fitInto.width() && photo.height() <= fitInto.height())
        return photo;
    return photo.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fitted(const QImage& image, const QSize& fitInto) {
    const QSize want = decodeSize(image.size(), fitInto);
    if (want == image.size())
        return image;
    // `want` keeps the photo's shape already: keeping it again from the
    // rounded size can lose a pixel (320 x 214 into 120 x 80 gives 119 x 80).
    return image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A photo file's bytes, read through one descriptor that is checked to be a
// regular file: a FIFO or device put in a photo's place would block or never end,
// and a link is not followed (the scan never lists one).
struct PhotoFile {
    int fd = -1;
    QByteArray bytes;
    PhotoFile() = default;
    PhotoFile(const PhotoFile&) = delete;
    PhotoFile& operator=(const PhotoFile&) = delete;
    ~PhotoFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readPhotoFile(const QString& path, PhotoFile& file) {
    const QByteArray name = QFile::encodeName(path);
    file.fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > kMaxFileBytes)
        return false;
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    // The file may grow or shrink while it is read: take what is there, within the cap.
    file.bytes.resize(qsizetype(st.st_size));
    qsizetype have = 0;
    while (have < file.bytes.size()) {
        const ssize_t n =
            ::read(file.fd, file.bytes.data() + have, size_t(file.bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += n;
    }
    file.bytes.truncate(have);
    return have > 0;
}

bool rotatesQuarter(QImageIOHandler::Transformations t) {
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// The orientation (1 to 8) in an EXIF block's first directory; 1 when there is none.
int exifOrientation(QByteArrayView exif) {
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const bool little = exif.startsWith("II");
    if (exif.size() < 8 || (!little && !exif.startsWith("MM")))
        return 1;
    const auto bytes = reinterpret_cast<const uchar*>(exif.data());
    const auto u16 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint16>(bytes + at)
                      : qFromBigEndian<quint16>(bytes + at);
    };
    const auto u32 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint32>(bytes + at)
                      : qFromBigEndian<quint32>(bytes + at);
    };
    const qint64 directory = u32(4);
    if (u16(2) != 42 || directory + 2 > exif.size())
        return 1;
    const qint64 entries = u16(directory);
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + 12 * i;
        if (entry + 12 > exif.size())
            return 1;
        if (u16(entry) == 0x0112) {
            const quint32 value = u16(entry + 2) == 3 ? u16(entry + 8) : 0;
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// A WebP's EXIF chunk, empty when it has none.
QByteArrayView webpExifChunk(QByteArrayView riff) {
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.sliced(8, 4) != "WEBP")
        return {};
    const auto bytes = reinterpret_cast<const uchar*>(riff.data());
    for (qint64 at = 12; at + 8 <= riff.size();) {
        const qint64 size = qFromLittleEndian<quint32>(bytes + at + 4);
        const qint64 data = at + 8;
        if (size > riff.size() - data)
            return {};
        if (riff.sliced(at, 4) == "EXIF")
            return riff.sliced(data, size);
        at = data + size + (size & 1);
    }
    return {};
}

QImageIOHandler::Transformations exifTransformation(int orientation) {
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// Mirrors and flips first, then turns clockwise, as QImageReader's automatic
// transformation does.
QImage transformedBy(const QImage& image, QImageIOHandler::Transformations t) {
    if (t == QImageIOHandler::TransformationNone)
        return image;
    QTransform turn;
    if (t == QImageIOHandler::TransformationRotate270) {
        turn.rotate(270);
        return image.transformed(turn);
    }
    const QImage mirrored = image.mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                           t.testFlag(QImageIOHandler::TransformationFlip));
    if (!t.testFlag(QImageIOHandler::TransformationRotate90))
        return mirrored;
    turn.rotate(90);
    return mirrored.transformed(turn);
}

// Qt's plugins, decoding at the viewer's size where the format allows it (JPEG does).
LoadedPhoto loadWithQt(const QByteArray& bytes, const QString& suffix, const QSize& fitInto) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, suffix.toLower().toLatin1());
    reader.setAutoTransform(true);
    // Qt's MNG plugin (libmng) computes row sizes that overflow on a broken
    // header; ImageMagick's own MNG reader checks them.
    if (!reader.canRead() || reader.format() == "mng")
        return {};
    const QSize stored = reader.size();
    const bool scalesWhileDecoding = reader.format() == "jpeg";
    if (stored.isValid() &&
        !withinPixels(stored, scalesWhileDecoding ? kMaxScaledPixels : kMaxFullPixels))
        return {};
    QImageIOHandler::Transformations transformation = reader.transformation();
    // Qt's WebP plugin leaves the EXIF chunk's orientation aside: it is applied here.
    const bool turnsWebp =
        reader.format() == "webp" && transformation == QImageIOHandler::TransformationNone;
    if (turnsWebp)
        transformation = exifTransformation(exifOrientation(webpExifChunk(bytes)));
    const bool quarter = rotatesQuarter(transformation);
    if (stored.isValid()) {
        // The scaled size applies before the orientation is.
        const QSize fitStored = quarter ? fitInto.transposed() : fitInto;
        const QSize want = decodeSize(stored, fitStored);
        if (want != stored) {
            reader.setScaledSize(want);
            // A small picture: the fast inverse DCT is indistinguishable and quicker.
            reader.setQuality(49);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (turnsWebp)
        image = transformedBy(image, transformation);
    LoadedPhoto photo;
    photo.fullSize = stored.isValid() ? (quarter ? stored.transposed() : stored) : image.size();
    photo.image = fitted(image, fitInto);
    return photo;
}

QImage orientedByFlip(const QImage& image, int flip) {
    QTransform t;
    switch (flip) {
    case 3:
        t.rotate(180);
        break;
    case 5:
        t.rotate(270);
        break;
    case 6:
        t.rotate(90);
        break;
    default:
        return image;
    }
    return image.transformed(t);
}

QImage fromLibRawBitmap(const libraw_processed_image_t* p) {
    if (p->type != LIBRAW_IMAGE_BITMAP || p->bits != 8 || (p->colors != 3 && p->colors != 1))
        return {};
    if (qint64(p->width) * p->height * p->colors > qint64(p->data_size))
        return {};
    const QImage::Format format =
        p->colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    const int stride = int(p->width) * int(p->colors);
    return QImage(p->data, p->width, p->height, stride, format).copy();
}

// LibRaw decodes a Canon CRX raw (CR3) on OpenMP threads, where an exception
// is caught by nothing and ends the process. It throws one on a read past the
// end of the file, and another when the decoder's buffers (one per tile and
// plane, and one per coded subband) overflow the pool of 511 it keeps them in.
// So such a raw is developed only when every coded part its headers name lies
// within the file and its buffers fit the pool. The walk follows LibRaw's own
// reading of the tile, plane and subband headers, with the same offset
// arithmetic.
bool crxDecodesSafely(LibRaw& raw, const QByteArray& bytes) {
    const auto& unpacker = raw.get_internal_data_pointer()->unpacker_data;
    const int track = unpacker.crx_track_selected;
    if (track < 0 || track >= LIBRAW_CRXTRACKS_MAXCOUNT)
        return false;
    const crx_data_header_t& h = unpacker.crx_header[track];
    const qint64 fileBytes = bytes.size();
    const qint64 headerAt = unpacker.data_offset;
    if (headerAt < 0 || h.mdatHdrSize <= 0 || headerAt + h.mdatHdrSize > fileBytes)
        return false;
    const int shift = h.nPlanes == 4 ? 1 : 0;
    const qint64 planeWidth = h.f_width >> shift, planeHeight = h.f_height >> shift;
    const qint64 tileWidth = h.tileWidth >> shift, tileHeight = h.tileHeight >> shift;
    if (planeWidth <= 0 || planeHeight <= 0 || tileWidth <= 0 || tileHeight <= 0 ||
        h.imageLevels < 0 || h.imageLevels > 3)
        return false;
    const qint64 tiles =
        ((planeWidth + tileWidth - 1) / tileWidth) * ((planeHeight + tileHeight - 1) / tileHeight);
    const int subbands = 3 * h.imageLevels + 1;
    // The tiles' table and the plane buffer of a colour-transformed raw.
    constexpr qint64 kPooledBuffers = 511;
    if (tiles * h.nPlanes * (1 + subbands) + 2 > kPooledBuffers)
        return false;
    const auto* header = reinterpret_cast<const uchar*>(bytes.constData() + headerAt);
    qint64 left = h.mdatHdrSize;
    const quint64 dataAt = quint64(headerAt) + quint64(h.mdatHdrSize);
    quint32 tileOffset = 0;
    for (qint64 tile = 0; tile < tiles; ++tile) {
        if (left < 12 || qFromBigEndian<quint16>(header) != 0xFF01)
            return false;
        const qint64 extra = qint64(qFromBigEndian<quint16>(header + 2)) - 8;
        const quint32 tileBytes = qFromBigEndian<quint32>(header + 4);
        if (extra < 0 || left < 12 + extra)
            return false;
        header += 12 + extra;
        left -= 12 + extra;
        quint32 planeOffset = 0;
        for (int plane = 0; plane < h.nPlanes; ++plane) {
            if (left < 12 || qFromBigEndian<quint16>(header) != 0xFF02)
                return false;
            const quint32 planeBytes = qFromBigEndian<quint32>(header + 4);
            header += 12;
            left -= 12;
            quint32 subbandOffset = 0;
            for (int subband = 0; subband < subbands; ++subband) {
                if (left < 12 || qFromBigEndian<quint16>(header) != 0xFF03)
                    return false;
                const quint32 subbandBytes = qFromBigEndian<quint32>(header + 4);
                const quint32 coded = subbandBytes - (qFromBigEndian<quint32>(header + 8) & 0x7FF);
                // LibRaw adds the offsets in 32 bits, the last one signed.
                const qint64 at =
                    qint64(dataAt + quint32(tileOffset + planeOffset)) + qint32(subbandOffset);
                if (coded > 0 && (at < 0 || at + qint64(coded) > fileBytes))
                    return false;
                subbandOffset += subbandBytes;
                header += 12;
                left -= 12;
            }
            planeOffset += planeBytes;
        }
        tileOffset += tileBytes;
    }
    return true;
}

// LibRaw 0.20 walks a CR3's boxes without checking that each one moves it on:
// a 64-bit box size of 0, one that wraps around, or a box claiming far more
// than the file holds keeps it walking (nearly) for ever. This walk visits the
// boxes LibRaw will, reading as its buffer stream reads (a seek is clamped to
// the buffer, a read past the end gives 0xFF), and refuses such a file, or
// one with more boxes than any camera writes.
class Cr3BoxWalk {
public:
    explicit Cr3BoxWalk(const QByteArray& bytes) : m_bytes(bytes) {}

    bool ends() { return walk(0, size(), {}, 0); }

private:
    quint64 size() const { return quint64(m_bytes.size()); }
    void seek(quint64 offset) { m_at = qint64(offset) < 0 ? 0 : qMin(offset, size()); }
    quint8 next() { return m_at < size() ? quint8(m_bytes[qsizetype(m_at++)]) : 0xFF; }
    quint32 next32() {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | next();
        return v;
    }
    QByteArray take(int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += char(next());
        return out;
    }
    static QByteArray asCString(const QByteArray& chars) {
        const qsizetype nul = chars.indexOf('\0');
        return nul < 0 ? chars : chars.left(nul);
    }
    static bool isContainer(const QByteArray& name) {
        static const char* const containers[] = {
            "dinf", "edts", "fiin", "ipro", "iprp", "mdia", "meco", "mere", "mfra",
            "minf", "moof", "moov", "mvex", "paen", "schi", "sinf", "skip", "stbl",
            "stsd", "strk", "tapt", "traf", "trak", "CCTP", "CRAW"};
        for (const char* c : containers)
            if (name == c)
                return true;
        return false;
    }

    // `path` holds the names of the boxes above, four bytes each; LibRaw
    // compares them as one C string.
    bool walk(quint64 list, quint64 listSize, const QByteArray& path, int depth) {
        if (depth > 31)
            return true;
        const quint64 end = list + listSize; // wrapping as LibRaw's sum does
        for (quint64 at = list; at + 8 <= end;) {
            if (--m_boxesLeft < 0)
                return false;
            seek(at);
            quint64 boxSize = next32();
            const QByteArray name = take(4);
            const QByteArray names = path + name;
            const QByteArray stack = asCString(names);
            quint64 header = 8;
            if (boxSize == 0) {
                if (depth != 0)
                    return true;
                boxSize = listSize - at;
            } else if (boxSize == 1) {
                if (at + 16 > end)
                    return true;
                boxSize = quint64(next32()) << 32;
                boxSize |= next32();
                header = 16;
            }
            if (boxSize == 0 || at + boxSize < at)
                return false;
            const quint64 content = boxSize - header;
            bool descend = isContainer(asCString(name));
            quint64 skip = 0;
            if (asCString(name) == "trak") {
                m_videoTrack = false;
                if (++m_tracks >= LIBRAW_CRXTRACKS_MAXCOUNT)
                    return true;
            }
            if (stack == "moovuuid") {
                if (take(16) == QByteArray::fromHex("85c0b687820f11e08111f4ce462b6a48")) {
                    descend = true;
                    skip = 16;
                }
            } else if (stack == "moovuuidCCTP") {
                skip = 12;
            } else if (stack == "moovtrakmdiahdlr") {
                seek(m_at + 8);
                const QByteArray handler = take(4);
                if (handler == "vide")
                    m_videoTrack = true;
                else if (handler == "soun" || handler == "hint" || handler == "meta")
                    m_videoTrack = false;
            } else if (stack == "moovtrakmdiaminfstblstsd") {
                if (content < 16)
                    return true;
                seek(m_at + 12);
                skip = 8;
                if (!m_videoTrack || take(4) != "CRAW")
                    descend = false;
                else if (content < 44)
                    return true;
            } else if (stack == "moovtrakmdiaminfstblstsdCRAW") {
                skip = 82;
            }
            if (descend && !walk(at + header + skip, content - skip, names, depth + 1))
                return false;
            at += boxSize;
        }
        return true;
    }

    const QByteArray& m_bytes;
    quint64 m_at = 0;
    int m_boxesLeft = 10000;
    int m_tracks = -1;
    bool m_videoTrack = false;
};

bool isCanonRaw3(const QByteArray& bytes) {
    return bytes.size() >= 12 && bytes.mid(4, 8) == "ftypcrx ";
}

bool isCrxRaw(LibRaw& raw) {
    libraw_decoder_info_t decoder{};
    return raw.get_decoder_info(&decoder) == LIBRAW_SUCCESS && decoder.decoder_name &&
           qstrcmp(decoder.decoder_name, "crxLoadRaw()") == 0;
}

// LibRaw 0.20 as Debian builds it never ends the loop that reads a 6 x 6
// (X-Trans) colour filter pattern: a TIFF directory entry for CFAPattern with
// 36 values makes it write past its pattern array until the process falls
// over. Such an entry is looked for in either byte order anywhere in the file,
// as LibRaw follows directories wherever they point.
bool hasSixBySixColourPattern(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    // memchr finds the tag's 0x82 byte far faster than a loop over every byte.
    for (const uchar* at = data; size - (at - data) >= 7;) {
        at = static_cast<const uchar*>(std::memchr(at, 0x82, size_t(size - (at - data))));
        if (!at)
            return false;
        const qsizetype i = at - data;
        if (i >= 1 && at[-1] == 0x8e && i + 7 <= size && qFromLittleEndian<quint32>(at + 3) == 36)
            return true;
        if (i + 8 <= size && at[1] == 0x8e && qFromBigEndian<quint32>(at + 4) == 36)
            return true;
        ++at;
    }
    return false;
}

LoadedPhoto loadRaw(const QByteArray& bytes, const QSize& fitInto) {
    if (isCanonRaw3(bytes) && !Cr3BoxWalk(bytes).ends())
        return {};
    if (hasSixBySixColourPattern(bytes))
        return {};
    LibRaw raw;
    // LibRaw reads the buffer only; the cast is its interface's.
    if (raw.open_buffer(const_cast<char*>(bytes.constData()), size_t(bytes.size())) !=
        LIBRAW_SUCCESS)
        return {};
    const int flip = raw.imgdata.sizes.flip;
    const bool quarter = flip == 5 || flip == 6;
    QSize full(raw.imgdata.sizes.width, raw.imgdata.sizes.height);
    if (quarter)
        full.transpose();
    if (!withinPixels(full, kMaxFullPixels * 2))
        return {};

    QImage image;
    // The embedded preview first: far quicker than developing the raw data.
    if (raw.unpack_thumb() == LIBRAW_SUCCESS) {
        int err = 0;
        libraw_processed_image_t* thumb = raw.dcraw_make_mem_thumb(&err);
        if (thumb) {
            if (thumb->type == LIBRAW_IMAGE_JPEG) {
                QByteArray jpeg = QByteArray::fromRawData(
                    reinterpret_cast<const char*>(thumb->data), int(thumb->data_size));
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                const QSize stored = reader.size();
                const QSize fitStored = quarter ? fitInto.transposed() : fitInto;
                const QSize want = decodeSize(stored, fitStored);
                if (stored.isValid() && want != stored)
                    reader.setScaledSize(want);
                if (withinPixels(stored, kMaxScaledPixels))
                    image = reader.read();
            } else {
                image = fromLibRawBitmap(thumb);
            }
            LibRaw::dcraw_clear_mem(thumb);
            image = orientedByFlip(image, flip);
        }
    }
    const bool crx = isCrxRaw(raw);
    if (image.isNull() &&
        withinPixels(QSize(raw.imgdata.sizes.raw_width, raw.imgdata.sizes.raw_height),
                     kMaxFullPixels) &&
        (!crx || crxDecodesSafely(raw, bytes))) {
        // No usable preview: develop the raw data at half size (already oriented).
        raw.imgdata.params.half_size = 1;
        raw.imgdata.params.use_camera_wb = 1;
        // LibRaw's CRX decoder takes its buffers from a pool that its OpenMP
        // threads share unguarded, now and then losing one: it decodes on
        // this thread alone.
        const int threads = omp_get_max_threads();
        if (crx)
            omp_set_num_threads(1);
        const auto restoreThreads = qScopeGuard([&] {
            if (crx)
                omp_set_num_threads(threads);
        });
        if (raw.unpack() == LIBRAW_SUCCESS && raw.dcraw_process() == LIBRAW_SUCCESS) {
            int err = 0;
            libraw_processed_image_t* out = raw.dcraw_make_mem_image(&err);
            if (out) {
                image = fromLibRawBitmap(out);
                LibRaw::dcraw_clear_mem(out);
            }
        }
    }
    if (image.isNull() || !full.isValid())
        return {};
    LoadedPhoto photo;
    photo.fullSize = full;
    photo.image = fitted(image, fitInto);
    return photo;
}

// libheif's decoded RGB planes (and alpha, if any) as RGBA, for a viewer of
// size `want`: a picture the decoder could not shrink (a grid's tiles are
// decoded whole) is shrunk here by the largest whole factor that still covers
// it, before it is interleaved.
QImage rgbaOfPlanes(heif_image* image, const QSize& want) {
    if (heif_image_get_colorspace(image) != heif_colorspace_RGB ||
        heif_image_get_chroma_format(image) != heif_chroma_444)
        return {};
    const int w = heif_image_get_width(image, heif_channel_R);
    const int h = heif_image_get_height(image, heif_channel_R);
    const int depth = heif_image_get_bits_per_pixel_range(image, heif_channel_R);
    if (w <= 0 || h <= 0 || depth < 8 || depth > 16)
        return {};
    // An alpha plane of another size than the picture's is left aside.
    const bool alpha = heif_image_has_channel(image, heif_channel_Alpha) &&
                       heif_image_get_width(image, heif_channel_Alpha) == w &&
                       heif_image_get_height(image, heif_channel_Alpha) == h;
    const int factor = want.isValid() && !want.isEmpty()
                           ? qBound(1, qMin(w / want.width(), h / want.height()), 64)
                           : 1;
    const QSize shrunk(w / factor, h / factor);
    QImage rgba(shrunk, alpha && heif_image_is_premultiplied_alpha(image)
                            ? QImage::Format_RGBA8888_Premultiplied
                            : QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    rgba.fill(Qt::white);
    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B,
                                     heif_channel_Alpha};
    const bool deep = depth > 8;
    std::vector<uint8_t> small(size_t(shrunk.width()) * shrunk.height() * (deep ? 2 : 1));
    const qsizetype smallRowBytes = qsizetype(shrunk.width()) * (deep ? 2 : 1);
    for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, channels[c], &stride);
        if (!plane || stride <= 0 || heif_image_get_width(image, channels[c]) != w ||
            heif_image_get_height(image, channels[c]) != h ||
            heif_image_get_bits_per_pixel_range(image, channels[c]) != depth)
            return {};
        (deep ? shrinkPlane<quint16> : shrinkPlane<quint8>)(plane, stride, w, h, small.data(),
                                                            smallRowBytes, shrunk.width(),
                                                            shrunk.height(), factor);
        for (int y = 0; y < shrunk.height(); ++y) {
            uchar* out = rgba.scanLine(y) + c;
            if (deep) {
                const auto* row =
                    reinterpret_cast<const quint16*>(small.data()) + qsizetype(y) * shrunk.width();
                for (int x = 0; x < shrunk.width(); ++x)
                    out[4 * x] = uchar(qMin(255, row[x] >> (depth - 8)));
            } else {
                const uint8_t* row = small.data() + qsizetype(y) * shrunk.width();
                for (int x = 0; x < shrunk.width(); ++x)
                    out[4 * x] = row[x];
            }
        }
    }
    return rgba;
}

// HEIF (HEIC, and AVIF) with libheif and our decoders of HEVC and AV1 (the
// pixel cap goes with them): the declared size is checked before anything is
// decoded, and libheif applies the file's rotation and mirroring (irot, imir)
// while it decodes.
LoadedPhoto loadWithHeif(const QByteArray& bytes, const QSize& fitInto) {
    const auto data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (heif_check_filetype(data, int(qMin<qsizetype>(bytes.size(), 64))) == heif_filetype_no)
        return {};
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                   heif_context_free);
    if (!context)
        return {};
    // libheif refuses pictures wider or taller than this before allocating them.
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 15);
    // The tiles of a grid picture (as phones write them) decode side by side.
    heif_context_set_max_decoding_threads(context.get(), qMax(1, QThread::idealThreadCount()));
    if (heif_context_read_from_memory_without_copy(context.get(), data, size_t(bytes.size()),
                                                   nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        rawHandle, heif_image_handle_release);
    const QSize stored(heif_image_handle_get_ispe_width(handle.get()),
                       heif_image_handle_get_ispe_height(handle.get()));
    const QSize shown(heif_image_handle_get_width(handle.get()),
                      heif_image_handle_get_height(handle.get()));
    if (!withinPixels(stored, kMaxFullPixels) || !withinPixels(shown, kMaxFullPixels))
        return {};
    // Phones store a small thumbnail beside the photo: when one covers the
    // viewer, it is decoded instead (far quicker than the whole photo).
    const heif_image_handle* source = handle.get();
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> thumbnail(
        nullptr, heif_image_handle_release);
    const QSize want = decodeSize(shown, fitInto);
    const int thumbnailCount = qBound(0, heif_image_handle_get_number_of_thumbnails(source), 16);
    if (want != shown && thumbnailCount > 0) {
        std::vector<heif_item_id> ids(size_t(thumbnailCount), 0);
        const int listed =
            heif_image_handle_get_list_of_thumbnail_IDs(source, ids.data(), thumbnailCount);
        for (int i = 0; i < listed; ++i) {
            heif_image_handle* candidate = nullptr;
            if (heif_image_handle_get_thumbnail(handle.get(), ids[size_t(i)], &candidate).code !=
                heif_error_Ok)
                continue;
            std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> owned(
                candidate, heif_image_handle_release);
            const QSize size(heif_image_handle_get_width(candidate),
                             heif_image_handle_get_height(candidate));
            const bool covers = withinPixels(size, kMaxFullPixels) &&
                                size.width() >= want.width() && size.height() >= want.height();
            const bool smaller =
                !thumbnail || qint64(size.width()) * size.height() <
                                  qint64(heif_image_handle_get_width(thumbnail.get())) *
                                      heif_image_handle_get_height(thumbnail.get());
            // Same shape as the photo: a thumbnail of other proportions is not its picture.
            const bool sameShape = std::abs(qint64(size.width()) * shown.height() -
                                            qint64(size.height()) * shown.width()) <=
                                   qint64(shown.width() + shown.height()) * 2;
            if (covers && smaller && sameShape)
                thumbnail = std::move(owned);
        }
        if (thumbnail)
            source = thumbnail.get();
    }
    const QSize sourceSize(heif_image_handle_get_width(source),
                           heif_image_handle_get_height(source));
    const QSize sourceWant = decodeSize(sourceSize, fitInto);
    const bool scaled = sourceWant != sourceSize;
    // Shown scaled down, the decoder shrinks the picture by a whole factor as
    // it hands it to libheif (see PluginPicture.h), unless the picture is
    // cropped (clap), as libheif works the crop out from the size it gets.
    // libheif then gives RGB planes, which rgbaOfPlanes shrinks further where
    // the decoder could not (a grid's tiles). At full size, the request keeps
    // the decoders' in-loop filters on, a grid's tiles' too, and libheif
    // converts the picture to RGBA itself.
    const QSize coded(heif_image_handle_get_ispe_width(source),
                      heif_image_handle_get_ispe_height(source));
    PluginPicture::Request request;
    request.codedWidth = coded.width();
    request.codedHeight = coded.height();
    if (scaled && (sourceSize == coded || sourceSize == coded.transposed()))
        request.factor = qBound(1,
                                qMin(sourceSize.width() / sourceWant.width(),
                                     sourceSize.height() / sourceWant.height()),
                                64);
    using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;
    const auto decode = [&]() -> HeifImage {
        HeifImage image(nullptr, heif_image_release);
        heif_image* raw = nullptr;
        if (heif_decode_image(source, &raw, heif_colorspace_RGB,
                              scaled ? heif_chroma_444 : heif_chroma_interleaved_RGBA, nullptr)
                .code == heif_error_Ok)
            image.reset(raw);
        return image;
    };
    HeifImage image(nullptr, heif_image_release);
    QImage decoded;
    QSize decodedSize;
    if (scaled) {
        {
            const PluginPicture::Scope preview(request);
            image = decode();
        }
        const auto width = [&image] { return heif_image_get_width(image.get(), heif_channel_R); };
        const auto height = [&image] { return heif_image_get_height(image.get(), heif_channel_R); };
        const QSize shrunk(sourceSize.width() / request.factor,
                           sourceSize.height() / request.factor);
        if (image && request.shrunk && QSize(width(), height()) != shrunk) {
            // The shrunk picture was only a part of the photo: decoded again unshrunk.
            request.factor = 1;
            request.shrunk = false;
            const PluginPicture::Scope preview(request);
            image = decode();
        }
        if (!image)
            return {};
        decodedSize = request.shrunk ? sourceSize : QSize(width(), height());
        decoded = rgbaOfPlanes(image.get(), sourceWant);
    } else {
        request.skipLoopFilters = false;
        {
            const PluginPicture::Scope whole(request);
            image = decode();
        }
        if (!image)
            return {};
        int stride = 0;
        const uint8_t* pixels =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
            return {};
        // A copy: the pixels are libheif's.
        decoded = QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
        decodedSize = decoded.size();
    }
    if (decoded.isNull())
        return {};
    LoadedPhoto photo;
    photo.fullSize = source == handle.get() ? decodedSize : shown;
    photo.image = fitted(decoded, fitInto);
    return photo;
}

// JPEG XL with libjxl: stops at the basic information when the declared size is
// too big; the decoder turns the picture by its orientation field.
LoadedPhoto loadJpegXl(const QByteArray& bytes, const QSize& fitInto) {
    const auto data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const JxlSignature signature = JxlSignatureCheck(data, size_t(bytes.size()));
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return {};
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr),
                                                               JxlDecoderDestroy);
    std::unique_ptr<void, void (*)(void*)> runner(
        JxlThreadParallelRunnerCreate(nullptr, size_t(qMax(1, QThread::idealThreadCount()))),
        JxlThreadParallelRunnerDestroy);
    if (!decoder || !runner ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME_PROGRESSION |
                                                     JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), data, size_t(bytes.size())) != JXL_DEC_SUCCESS)
        return {};
    JxlDecoderCloseInput(decoder.get());
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QImage image;
    QSize shown;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return {};
            shown = QSize(int(qMin<quint32>(info.xsize, 1u << 30)),
                          int(qMin<quint32>(info.ysize, 1u << 30)));
            if (!withinPixels(shown, kMaxFullPixels))
                return {};
            if (info.orientation >= JXL_ORIENT_TRANSPOSE)
                shown.transpose();
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t need = 0;
            if (!shown.isValid() ||
                JxlDecoderImageOutBufferSize(decoder.get(), &format, &need) != JXL_DEC_SUCCESS ||
                need != size_t(shown.width()) * size_t(shown.height()) * 4)
                return {};
            image = QImage(shown, QImage::Format_RGBA8888);
            if (image.isNull() || size_t(image.sizeInBytes()) != need ||
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.bits(), need) !=
                    JXL_DEC_SUCCESS)
                return {};
        } else if (status == JXL_DEC_FRAME_PROGRESSION) {
            // The first progressive step holds the picture at an eighth of its
            // size: enough when the viewer is no larger, and far quicker.
            const QSize want = decodeSize(shown, fitInto);
            if (!image.isNull() && want.width() * 8 <= shown.width() &&
                want.height() * 8 <= shown.height() &&
                JxlDecoderFlushImage(decoder.get()) == JXL_DEC_SUCCESS)
                break;
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break; // the first frame is the picture
        } else if (status != JXL_DEC_SUCCESS || image.isNull()) {
            return {};
        } else {
            break;
        }
    }
    if (image.isNull())
        return {};
    LoadedPhoto photo;
    photo.fullSize = shown;
    photo.image = fitted(image, fitInto);
    return photo;
}

bool IsHeifExtension(const QString& suffix) {
    return suffix == QLatin1String("HEIC") || suffix == QLatin1String("HEIF") ||
           suffix == QLatin1String("AVIF");
}

// Photoshop keeps a small JPEG of the picture among its resources: the preview
// of a document too big to decode whole.
QImage photoshopThumbnail(const QByteArray& psd) {
    const auto u16 = [&](qsizetype at) {
        return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(psd.constData()) + at);
    };
    const auto u32 = [&](qsizetype at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(psd.constData()) + at);
    };
    if (psd.size() < 30 || !psd.startsWith("8BPS"))
        return {};
    qsizetype at = 26;
    at += 4 + qsizetype(u32(at)); // colour mode data
    if (at + 4 > psd.size())
        return {};
    const qsizetype end = at + 4 + qsizetype(u32(at));
    at += 4;
    if (end > psd.size())
        return {};
    while (at + 12 <= end) {
        if (psd.mid(at, 4) != "8BIM")
            return {};
        const quint16 id = u16(at + 4);
        const qsizetype nameLength = quint8(psd.at(at + 6));
        qsizetype data = at + 6 + ((nameLength + 2) & ~qsizetype(1));
        if (data + 4 > end)
            return {};
        const qsizetype size = qsizetype(u32(data));
        data += 4;
        if (size > end - data)
            return {};
        // 1036 holds RGB, 1033 (older) BGR; both a 28-byte header before a JFIF.
        if ((id == 1036 || id == 1033) && size > 28 && u32(data) == 1) {
            QImage image = QImage::fromData(psd.mid(data + 28, size - 28), "JPEG");
            return id == 1033 ? image.rgbSwapped() : image;
        }
        at = data + size + (size & 1);
    }
    return {};
}

#ifdef QUORVANE_HAVE_MAGICK
// OpenEXR decodes every row across the header's data window, whatever size
// the picture shows at: a window claiming millions of columns costs
// gigabytes and minutes. True when both windows are sane and within maxPixels.
bool openExrWindowsWithin(const QByteArray& exr, qint64 maxPixels) {
    const auto i32 = [&](qsizetype at) {
        return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(exr.constData()) + at);
    };
    if (exr.size() < 8 || i32(0) != 20000630)
        return false;
    int windows = 0;
    qsizetype at = 8;
    while (at < exr.size() && exr.at(at) != '\0') {
        const qsizetype nameEnd = exr.indexOf('\0', at);
        const qsizetype typeEnd = nameEnd < 0 ? -1 : exr.indexOf('\0', nameEnd + 1);
        if (typeEnd < 0 || typeEnd + 5 > exr.size())
            return false;
        const QByteArray name = exr.mid(at, nameEnd - at);
        const qint32 size = i32(typeEnd + 1);
        const qsizetype value = typeEnd + 5;
        if (size < 0 || size > exr.size() - value)
            return false;
        if (name == "dataWindow" || name == "displayWindow") {
            if (size != 16)
                return false;
            const qint64 w = qint64(i32(value + 8)) - i32(value) + 1;
            const qint64 h = qint64(i32(value + 12)) - i32(value + 4) + 1;
            if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || w * h > maxPixels)
                return false;
            ++windows;
        }
        at = value + size;
    }
    return windows == 2;
}

// ImageMagick allocates its own pixel cache of 8 bytes a pixel (or 10 for CMYK)
// and may not spill it to disk: this many pixels fit its memory allowance.
constexpr qint64 kMagickMaxPixels = 30'000'000;
constexpr qint64 kMagickMemoryBytes = qint64(384) << 20;
// ImageMagick gets its own copy of the bytes; a file this big holds more than
// kMagickMaxPixels could ever need, even uncompressed at 16 bits with layers.
constexpr qint64 kMagickMaxFileBytes = qint64(256) << 20;

// ImageMagick's coder for each catalogue extension it reads. The coder is
// always named: a file is never handed to ImageMagick to guess its format from
// its contents (a ".jpg" holding a drawing script must not be run as one).
// TIFF is Qt's alone (see neutraliseTiffCoder), and so are PBM and PPM: Qt
// reads them all, and ImageMagick's reader leaks on every header it rejects.
QString magickPrefix(const QString& suffix) {
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("BMP"), QStringLiteral("BMP")},
        {QStringLiteral("CUT"), QStringLiteral("CUT")},
        {QStringLiteral("DDS"), QStringLiteral("DDS")},
        {QStringLiteral("EXR"), QStringLiteral("EXR")},
        {QStringLiteral("GIF"), QStringLiteral("GIF")},
        {QStringLiteral("HDR"), QStringLiteral("HDR")},
        {QStringLiteral("ICO"), QStringLiteral("ICO")},
        {QStringLiteral("ICON"), QStringLiteral("ICO")},
        {QStringLiteral("J2C"), QStringLiteral("J2C")},
        {QStringLiteral("J2K"), QStringLiteral("J2K")},
        {QStringLiteral("JIF"), QStringLiteral("JPEG")},
        {QStringLiteral("JNG"), QStringLiteral("JNG")},
        {QStringLiteral("JP2"), QStringLiteral("JP2")},
        {QStringLiteral("JPE"), QStringLiteral("JPEG")},
        {QStringLiteral("JPEG"), QStringLiteral("JPEG")},
        {QStringLiteral("JPG"), QStringLiteral("JPEG")},
        {QStringLiteral("MNG"), QStringLiteral("MNG")},
        {QStringLiteral("PCD"), QStringLiteral("PCD")},
        {QStringLiteral("PCT"), QStringLiteral("PICT")},
        {QStringLiteral("PCX"), QStringLiteral("PCX")},
        {QStringLiteral("PDD"), QStringLiteral("PSD")},
        {QStringLiteral("PIC"), QStringLiteral("PICT")},
        {QStringLiteral("PICT"), QStringLiteral("PICT")},
        {QStringLiteral("PNG"), QStringLiteral("PNG")},
        {QStringLiteral("PSD"), QStringLiteral("PSD")},
        {QStringLiteral("RAS"), QStringLiteral("SUN")},
        {QStringLiteral("SGI"), QStringLiteral("SGI")},
        {QStringLiteral("TGA"), QStringLiteral("TGA")},
        {QStringLiteral("WBMP"), QStringLiteral("WBMP")},
    };
    return prefixes.value(suffix);
}

// ImageMagick's TIFF coder, once registered, puts its own error handlers and
// tag extender into libtiff for the whole process; they read state left by its
// last decode and so break the next TIFF that Qt's plugin opens. Register it
// once here, give libtiff its own hooks back, and take the coder out of
// ImageMagick's list: it stays loaded, so it is never registered again.
void neutraliseTiffCoder() {
    const TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    TIFFSetErrorHandler(error);
    const TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    TIFFSetWarningHandler(warning);
    const TIFFExtendProc extender = TIFFSetTagExtender(nullptr);
    TIFFSetTagExtender(extender);

    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    (void)MagickCore::GetMagickInfo("TIFF", exception);
    MagickCore::DestroyExceptionInfo(exception);
    for (const char* name : {"TIFF", "TIF", "TIFF64", "PTIF", "GROUP4"})
        MagickCore::UnregisterMagickInfo(name);

    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    TIFFSetTagExtender(extender);
}

void setUpMagick() {
    Magick::InitializeMagick(nullptr);
    // No pixel cache on disk or in mapped files: a photo too big for memory is not shown.
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::map(0);
    Magick::ResourceLimits::memory(MagickCore::MagickSizeType(kMagickMemoryBytes));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(kMagickMaxPixels));
    Magick::ResourceLimits::width(65535);
    Magick::ResourceLimits::height(65535);
    Magick::ResourceLimits::listLength(64);
    Magick::ResourceLimits::thread(1);
    neutraliseTiffCoder();
}

// Every ImageMagick decode runs on this one thread: ImageMagick keeps
// per-thread state for its coders, which no other decoder's work may meet.
class MagickThread {
public:
    static MagickThread& instance() {
        // Never destroyed: the thread may be inside a decode when the program ends.
        static MagickThread* thread = new MagickThread;
        return *thread;
    }

    LoadedPhoto run(std::function<LoadedPhoto()> job) {
        std::packaged_task<LoadedPhoto()> task(std::move(job));
        std::future<LoadedPhoto> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    MagickThread() {
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        std::thread([this, &ready] {
            setUpMagick();
            ready.set_value();
            loop();
        }).detach();
        started.wait();
    }

    [[noreturn]] void loop() {
        for (;;) {
            std::packaged_task<LoadedPhoto()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                task = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<LoadedPhoto()>> m_jobs;
};

bool isQuarterTurn(Magick::OrientationType o) {
    return o == Magick::LeftTopOrientation || o == Magick::RightTopOrientation ||
           o == Magick::RightBottomOrientation || o == Magick::LeftBottomOrientation;
}

// Runs on the ImageMagick thread.
LoadedPhoto decodeWithMagick(const PhotoFile& file, const QString& prefix, const QSize& fitInto) {
    try {
        const std::string coder = prefix.toStdString();
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(coder.c_str(), exception);
        MagickCore::DestroyExceptionInfo(exception);
        if (!info)
            return {};
        if (prefix == QLatin1String("EXR") && !openExrWindowsWithin(file.bytes, kMagickMaxPixels))
            return {};
        // A coder that cannot read from memory would copy the bytes to a temporary
        // file; it reads the open descriptor's file instead.
        const bool fromMemory = MagickCore::GetMagickBlobSupport(info) != MagickCore::MagickFalse;
        const std::string source = coder + ":/proc/self/fd/" + std::to_string(file.fd);
        const Magick::Blob blob =
            fromMemory ? Magick::Blob(file.bytes.constData(), size_t(file.bytes.size()))
                       : Magick::Blob();

        // The header first: its size decides whether and how to decode.
        Magick::Image header;
        header.quiet(true);
        header.subRange(1);
        if (fromMemory) {
            header.magick(coder);
            header.ping(blob);
        } else {
            header.ping(source);
        }
        QSize stored(int(qMin<size_t>(header.columns(), INT_MAX)),
                     int(qMin<size_t>(header.rows(), INT_MAX)));
        const bool quarter = isQuarterTurn(header.orientation());
        const QSize full = quarter ? stored.transposed() : stored;
        if (stored.isEmpty())
            return {};
        const QSize fitStored = quarter ? fitInto.transposed() : fitInto;
        const QSize want = decodeSize(stored, fitStored);

        Magick::Image image;
        image.quiet(true);
        // Only the first frame: a layered or animated file shows its first picture.
        image.subRange(1);
        QSize decoded = stored;
        if (prefix == QLatin1String("JP2") || prefix == QLatin1String("J2K") ||
            prefix == QLatin1String("J2C")) {
            // JPEG 2000 decodes at a power-of-two fraction of its size.
            int reduce = 0;
            while (reduce < 8 && (stored.width() >> (reduce + 1)) >= want.width() &&
                   (stored.height() >> (reduce + 1)) >= want.height() &&
                   (stored.width() >> (reduce + 1)) > 0 && (stored.height() >> (reduce + 1)) > 0)
                ++reduce;
            if (reduce > 0) {
                image.defineValue("jp2", "reduce-factor", std::to_string(reduce));
                decoded = QSize(stored.width() >> reduce, stored.height() >> reduce);
            }
        } else if (prefix == QLatin1String("JPEG") || prefix == QLatin1String("JNG")) {
            // The JPEG decoder scales by eighths when told the size wanted.
            image.size(Magick::Geometry(size_t(want.width()), size_t(want.height())));
            decoded = want;
        }
        if (!withinPixels(decoded, kMagickMaxPixels)) {
            if (prefix != QLatin1String("PSD"))
                return {};
            const QImage thumbnail = photoshopThumbnail(file.bytes);
            if (thumbnail.isNull())
                return {};
            LoadedPhoto photo;
            photo.fullSize = full;
            photo.image = fitted(thumbnail, fitInto);
            return photo;
        }

        if (fromMemory) {
            image.magick(coder);
            image.read(blob);
        } else {
            image.read(source);
        }
        if (image.columns() == 0 || image.rows() == 0)
            return {};
        const QSize got(int(image.columns()), int(image.rows()));
        const QSize target = decodeSize(got, fitStored);
        if (target != got)
            image.resize(Magick::Geometry(size_t(target.width()), size_t(target.height())));
        image.autoOrient();
        const int w = int(image.columns());
        const int h = int(image.rows());
        QImage out(w, h, QImage::Format_RGBA8888);
        if (out.isNull())
            return {};
        for (int y = 0; y < h; ++y)
            image.write(0, y, size_t(w), 1, "RGBA", Magick::CharPixel, out.scanLine(y));
        LoadedPhoto photo;
        photo.fullSize = full;
        photo.image = out;
        return photo;
    } catch (const std::exception&) {
        return {};
    }
}

LoadedPhoto loadWithMagick(const PhotoFile& file, const QString& suffix, const QSize& fitInto) {
    const QString prefix = magickPrefix(suffix);
    if (prefix.isEmpty() || file.bytes.size() > kMagickMaxFileBytes)
        return {};
    return MagickThread::instance().run(
        [&file, &prefix, &fitInto] { return decodeWithMagick(file, prefix, fitInto); });
}
#endif

void setUpDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt refuses any image above this size in memory; the pixel caps come first.
        QImageReader::setAllocationLimit(int(kMaxFullPixels * 4 >> 20) + 16);
        HevcDecoder::registerWithLibheif(kMaxFullPixels);
        Av1Decoder::registerWithLibheif(kMaxFullPixels);
#ifdef QUORVANE_HAVE_MAGICK
        // Set up before any decode: it swaps libtiff's process-wide hooks.
        (void)MagickThread::instance();
#endif
    });
}

} // namespace

bool IsCameraRawExtension(const QString& suffix) {
    static const QStringList raw = {
        QStringLiteral("CR2"), QStringLiteral("CRW"), QStringLiteral("DC2"), QStringLiteral("DCR"),
        QStringLiteral("DCS"), QStringLiteral("DSC"), QStringLiteral("NEF"), QStringLiteral("NRW"),
        QStringLiteral("DNG"), QStringLiteral("CR3"), QStringLiteral("ARW"), QStringLiteral("SR2"),
        QStringLiteral("ORF"), QStringLiteral("RW2"), QStringLiteral("RAF"), QStringLiteral("PEF"),
        QStringLiteral("SRW"), QStringLiteral("3FR"), QStringLiteral("IIQ"), QStringLiteral("X3F")};
    return raw.contains(suffix.toUpper());
}

QByteArray ReadPhotoBytes(const QString& path) {
    PhotoFile file;
    if (!readPhotoFile(path, file))
        return {};
    return std::move(file.bytes);
}

LoadedPhoto LoadPhoto(const QString& path, const QSize& fitInto) {
    setUpDecoders();
    PhotoFile file;
    if (!readPhotoFile(path, file))
        return {};
    const QString suffix = QFileInfo(path).suffix().toUpper();
    const bool raw = IsCameraRawExtension(suffix);
    // The newer formats have decoders of their own that check sizes first;
    // ImageMagick's readers of them are not tried on a file those refuse.
    const bool heif = IsHeifExtension(suffix);
    const bool jpegXl = suffix == QLatin1String("JXL");
    const bool modern = heif || jpegXl || suffix == QLatin1String("WEBP");
    LoadedPhoto photo;
    if (raw)
        photo = loadRaw(file.bytes, fitInto);
    else if (heif)
        photo = loadWithHeif(file.bytes, fitInto);
    else if (jpegXl)
        photo = loadJpegXl(file.bytes, fitInto);
    if (!photo.ok() && !heif && !jpegXl)
        photo = loadWithQt(file.bytes, suffix, fitInto);
#ifdef QUORVANE_HAVE_MAGICK
    if (!photo.ok() && !modern)
        photo = loadWithMagick(file, suffix, fitInto);
#endif
    if (!photo.ok() && !raw && !modern)
        photo = loadRaw(file.bytes, fitInto);
    return photo;
}
