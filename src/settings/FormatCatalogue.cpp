/*
 * Holds the fixed table of photo patterns with their list texts and default flags. It converts
 * between a selection, one flag per row, and strings of patterns that each end in ";".
 * IncludePatterns and ExcludePatterns walk the table in row order and split it by the flag.
 * RestoreFormatSelection goes the other way, checking each row whose pattern equals a part of the
 * caption.
 */
#include "settings/FormatCatalogue.h"

#include <QStringList>

namespace FormatCatalogue {

namespace {

// Row texts are shown as they are, tabs and all.
const Row kRows[kRowCount] = {
    {"*.BMP", "*.BMP\t\t-  Windows or OS/2 Bitmap File", true},
    {"*.CR2", "*.CR2\t\t-  Canon Digital Camera RAW Image", false},
    {"*.CRW", "*.CRW\t-  Canon Digital Camera RAW Image\t", false},
    {"*.CUT", "*.CUT\t\t-  Dr. Halo", false},
    {"*.DC2", "*.DC2\t\t-  Kodak Digital Camera Raw Image", false},
    {"*.DCR", "*.DCR\t\t-  Kodak Digital Camera Raw Image", false},
    {"*.DCS", "*.DCS\t\t-  Kodak Digital Camera Raw Image", false},
    {"*.DSC", "*.DSC\t\t-  Kodak Digital Camera Raw Image", false},
    {"*.DDS", "*.DDS\t\t-  DirectDraw Surface", false},
    {"*.EXR", "*.EXR\t\t-  ILM OpenEXR", true},
    {"*.GIF", "*.GIF\t\t-  Graphics Interchange Format", true},
    {"*.HDR", "*.HDR\t\t-  High Dynamic Range", false},
    {"*.ICO", "*.ICO\t\t-  Windows Icon", true},
    {"*.ICON", "*.ICON\t-  Windows Icon", true},
    {"*.IFF", "*.IFF\t\t-  Amiga IFF", false},
    {"*.J2C", "*.J2C\t\t-  JPEG-2000 codestream", true},
    {"*.J2K", "*.J2K\t\t-  JPEG-2000 codestream", true},
    {"*.JIF", "*.JIF\t\t-  Independent JPEG Group", false},
    {"*.JNG", "*.JNG\t\t-  JPEG Network Graphics", false},
    {"*.JP2", "*.JP2\t\t-  JPEG-2000 File Format", true},
    {"*.JPE", "*.JPE\t\t-  Independent JPEG Group", true},
    {"*.JPEG", "*.JPEG\t-  Independent JPEG Group", true},
    {"*.JPG", "*.JPG\t\t-  Independent JPEG Group", true},
    {"*.MNG", "*.MNG\t-  Multiple Network Graphics", false},
    {"*.NEF", "*.NEF\t\t-  Nikon Digital Camera Raw Image", false},
    {"*.NRW", "*.NRW\t-  Nikon Digital Camera Raw Image", false},
    {"*.PBM", "*.PBM\t\t-  Portable Bitmap", true},
    {"*.PCD", "*.PCD\t\t-  Kodak PhotoCD", false},
    {"*.PCT", "*.PCT\t\t-  Macintosh PICT", true},
    {"*.PCX", "*.PCX\t\t-  Zsoft Paintbrush PCX Bitmap Format", false},
    {"*.PICT", "*.PICT\t\t-  Macintosh PICT", true},
    {"*.PIC", "*.PIC\t\t-  Macintosh PIC", true},
    {"*.PNG", "*.PNG\t\t-  Portable Network Graphics", true},
    {"*.PPM", "*.PPM\t\t-  Portable Pixelmap", false},
    {"*.PSD", "*.PSD\t\t-  Adode Photoshop", true},
    {"*.PDD", "*.PDD \t-  Adobe Photoshop", true},
    {"*.RAS", "*.RAS\t\t-  Sun RasterFile", false},
    {"*.SGI", "*.SGI\t\t-  Silicon Graphics SGI Image Format", false},
    {"*.TGA", "*.TGA\t\t-  Truevision Targa Files", true},
    {"*.TIF", "*.TIF\t\t-  Tagged Image File Format", true},
    {"*.TIFF", "*.TIFF\t\t-  Tagged Image File Format", true},
    {"*.WBMP", "*.WBMP\t-  Wireless Bitmap", true},
    {"*.HEIC", "*.HEIC\t-  High Efficiency Image File Format (HEVC)", true},
    {"*.HEIF", "*.HEIF\t-  High Efficiency Image File Format", true},
    {"*.AVIF", "*.AVIF\t-  AV1 Image File Format", true},
    {"*.WEBP", "*.WEBP\t-  Google WebP Image", true},
    {"*.JXL", "*.JXL\t\t-  JPEG XL Image", true},
    {"*.DNG", "*.DNG\t\t-  Adobe Digital Negative RAW Image", true},
    {"*.CR3", "*.CR3\t\t-  Canon Digital Camera RAW Image", true},
    {"*.ARW", "*.ARW\t\t-  Sony Digital Camera RAW Image", true},
    {"*.SR2", "*.SR2\t\t-  Sony Digital Camera RAW Image", true},
    {"*.ORF", "*.ORF\t\t-  Olympus Digital Camera RAW Image", true},
    {"*.RW2", "*.RW2\t\t-  Panasonic Digital Camera RAW Image", true},
    {"*.RAF", "*.RAF\t\t-  Fujifilm Digital Camera RAW Image", true},
    {"*.PEF", "*.PEF\t\t-  Pentax Digital Camera RAW Image", true},
    {"*.SRW", "*.SRW\t\t-  Samsung Digital Camera RAW Image", true},
    {"*.3FR", "*.3FR\t\t-  Hasselblad Digital Camera RAW Image", true},
    {"*.IIQ", "*.IIQ\t\t-  Phase One Digital Camera RAW Image", true},
    {"*.X3F", "*.X3F\t\t-  Sigma Digital Camera RAW Image", true},
};

// Shared by both pattern strings: checked true picks the checked rows and false the unchecked
// ones, so the two results together name every row exactly once.
QString patternsOf(const Selection& selection, bool checked) {
    QString out;
    for (int i = 0; i < kRowCount; ++i) {
        // value() gives false past the end of the list, so a selection shorter than the table
        // counts its missing rows as unchecked: they go into the exclude string, not the include
        // one.
        if (selection.value(i) == checked) {
            out += QLatin1String(kRows[i].pattern);
            // Every pattern gets a ";", the last one too: with only rows 0 and 2 checked the
            // include string is "*.BMP;*.CRW;".
            out += QLatin1Char(';');
        }
    }
    return out;
}

} // namespace

// The index is not checked; it must lie from 0 to kRowCount - 1.
const Row& row(int index) {
    return kRows[index];
}

Selection defaultSelection() {
    // Starts all false, then copies each row's default flag, so the list always has exactly
    // kRowCount entries.
    Selection s(kRowCount, false);
    for (int i = 0; i < kRowCount; ++i)
        s[i] = kRows[i].isDefault;
    return s;
}

Selection allSelected(bool checked) {
    // Every row carries the same flag, for the select-all and clear-all cases.
    return Selection(kRowCount, checked);
}

int checkedCount(const Selection& selection) {
    // Counts the true flags; for allSelected(true) that is kRowCount.
    return int(selection.count(true));
}

QString IncludePatterns(const Selection& selection) {
    return patternsOf(selection, true);
}

// With every row checked no flag equals false, so the result is the empty string.
QString ExcludePatterns(const Selection& selection) {
    return patternsOf(selection, false);
}

Selection RestoreFormatSelection(const QString& includeCaption) {
    Selection s(kRowCount, false);
    // Splitting "*.BMP;*.GIF;" gives "*.BMP", "*.GIF" and a final empty part; the empty part
    // equals no pattern and is ignored.
    const QStringList parts = includeCaption.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        for (int i = 0; i < kRowCount; ++i) {
            // The match is exact and case-sensitive: "*.bmp", or a part with spaces around it,
            // selects nothing, and a part that names no row is dropped.
            if (part == QLatin1String(kRows[i].pattern))
                s[i] = true;
        }
    }
    // Rows absent from the caption stay unchecked, so an empty caption gives an all-false
    // selection.
    return s;
}

} // namespace FormatCatalogue
