/*
 * Gathers what the compare view shows about a photo and compares it across a group. ReadPhotoFacts
 * opens the file through OpenSourcePhoto and takes its size and modification time from the status
 * it returns. readMetadata then reads the EXIF date taken and the camera with exiv2, through that
 * same descriptor. PhotoComparison builds each shown line and each difference mark from value(),
 * so shown, text and differs agree that an empty value means a missing fact.
 */
#include "decode/PhotoFacts.h"

#include "core/Formatting.h"
#include "fileops/ShellOperations.h"
#include "results/PreviewTexts.h"

#include <QFileInfo>
#include <QLocale>

#include <exiv2/exiv2.hpp>

#include <map>
#include <mutex>
#include <unistd.h>

namespace {

// Empty both for a missing key and for a value that is only blanks.
QString exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return {};
    return QString::fromStdString(it->toString()).trimmed();
}

// EXIF dates are "YYYY:MM:DD HH:MM:SS" in the camera's own clock, no zone.
QDateTime exifDate(const QString& text) {
    // Only the first 19 characters are parsed, so anything after the seconds is ignored; text that
    // does not fit the format gives an invalid date.
    QDateTime date = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return date.isValid() ? date : QDateTime();
}

// "Canon" and "Canon EOS 5D" make "Canon EOS 5D", not "Canon Canon EOS 5D".
QString cameraName(const QString& make, const QString& model) {
    if (model.isEmpty())
        return make;
    if (make.isEmpty() || model.startsWith(make, Qt::CaseInsensitive))
        return model;
    // When the model repeats only the make's first word, as with make "AB Cameras" and model "AB
    // 100", the model stands alone.
    const QString firstWord = make.section(QLatin1Char(' '), 0, 0);
    if (model.startsWith(firstWord, Qt::CaseInsensitive))
        return model;
    return make + QLatin1Char(' ') + model;
}

void readMetadata(int fd, PhotoFacts& facts) {
    // exiv2 sets up its XMP parser once per process, not per thread, and reads
    // the ISO media files of today's cameras and phones (CR3, HEIC, AVIF) only
    // when asked to.
    static std::once_flag exiv2Ready;
    std::call_once(exiv2Ready, [] {
        Exiv2::XmpParser::initialize();
        // Set up once per process, before any thread reads metadata.
        Exiv2::enableBMFF(true);
    });
    try {
        // The descriptor's own file, whatever has taken the name meanwhile.
        auto image = Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(fd), false);
        // A file exiv2 cannot identify gives no image, and facts keeps what the file itself gave.
        if (!image.get())
            return;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        QString taken = exifText(exif, "Exif.Photo.DateTimeOriginal");
        // The digitised date stands in when the original date is missing or blank.
        if (taken.isEmpty())
            taken = exifText(exif, "Exif.Photo.DateTimeDigitized");
        facts.taken = exifDate(taken);
        facts.camera =
            cameraName(exifText(exif, "Exif.Image.Make"), exifText(exif, "Exif.Image.Model"));
    } catch (const std::exception&) {
        // A format exiv2 does not know, or broken metadata: the file's own facts stay.
    }
}

} // namespace

PhotoFacts ReadPhotoFacts(const QString& path) {
    PhotoFacts facts;
    facts.path = path;
    struct stat status {};
    const int fd = OpenSourcePhoto(path, &status);
    // If the file cannot be opened, only the path is set and fileRead stays false; value() turns
    // that into an empty size and time.
    if (fd < 0)
        return facts;
    facts.fileRead = true;
    facts.size = qint64(status.st_size);
    // Nanoseconds are cut to whole milliseconds: 5 s and 999999999 ns give 5999 ms.
    facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 +
                                                    status.st_mtim.tv_nsec / 1000000);
    readMetadata(fd, facts);
    ::close(fd);
    return facts;
}

// Only facts the member has give text; any other fact gives an empty string, which marks a missing
// fact throughout.
QString PhotoComparison::value(int member, Fact fact) const {
    const PhotoFacts& f = facts(member);
    switch (fact) {
    case Path:
        return f.path;
    case Dimensions:
        return f.dimensions.isValid() ? DimensionText(f.dimensions) : QString();
    case FileSize:
        // A file that was read with 0 bytes still gives "0", not an empty value.
        return f.fileRead ? QString::number(f.size) : QString();
    case Modified:
        return f.fileRead ? ModifiedText(f.modified) : QString();
    case Taken:
        return f.taken.isValid() ? ModifiedText(f.taken) : QString();
    case Camera:
        return f.camera;
    case FactCount:
        break;
    }
    return {};
}

bool PhotoComparison::shown(Fact fact) const {
    for (int i = 0; i < members(); ++i) {
        if (!value(i, fact).isEmpty())
            return true;
    }
    return false;
}

QString PhotoComparison::text(int member, Fact fact) const {
    const PhotoFacts& f = facts(member);
    const QString v = value(member, fact);
    switch (fact) {
    case Path:
        return v;
    case Dimensions:
        return v.isEmpty() ? QStringLiteral("Dimensions: unknown") : v;
    case FileSize:
        return v.isEmpty() ? QStringLiteral("Size: unknown")
                           : QStringLiteral("Size: %1 (%2 bytes)")
                                 .arg(FormatSize(f.size), QLocale().toString(f.size));
    case Modified:
        return v.isEmpty() ? QStringLiteral("Modified: unknown") : v;
    case Taken:
        return v.isEmpty() ? QStringLiteral("Taken: unknown")
                           : QStringLiteral("Taken: ") + v.section(QLatin1Char(' '), 1);
    case Camera:
        return QStringLiteral("Camera: ") + (v.isEmpty() ? QStringLiteral("unknown") : v);
    case FactCount:
        break;
    }
    return {};
}

bool PhotoComparison::differs(int member, Fact fact) const {
    // Paths are never marked, and a single member has nothing to differ from.
    if (fact == Path || members() < 2)
        return false;
    // Each distinct value is counted, empty included, so the members missing a fact form a group
    // of their own.
    std::map<QString, int> counts;
    for (int i = 0; i < members(); ++i)
        ++counts[value(i, fact)];
    // The value most members share; on a tie the earliest member's.
    QString common = value(0, fact);
    int most = counts[common];
    for (int i = 1; i < members(); ++i) {
        const QString v = value(i, fact);
        if (counts[v] > most) {
            common = v;
            most = counts[v];
        }
    }
    // An empty value differs whenever most members have the fact, which is how an "unknown" line
    // gets marked.
    return value(member, fact) != common;
}
