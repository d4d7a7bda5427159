#include "settings/SettingsControls.h"

#include "settings/SettingsStore.h"

#include <cmath>
#include <limits>

namespace {

const QString kSettings = QStringLiteral("Settings");
// Keys added after the first eight live in a section of their own.
const QString kCleanup = QStringLiteral("Cleanup");
const QString kConfirmCopiesKey = QStringLiteral("chkConfirmCopies");
const QString kSimilar = QStringLiteral("Similar");
const QString kSimilarPhotosKey = QStringLiteral("chkSimilarPhotos");

QString trueFalse(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

QString oneZero(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// A stored maximum as a whole number: the number's integer part rounded down.
// Empty, non-numeric, infinite and out-of-32-bit texts have none.
bool parseMaxResults(const QString& text, int& out) {
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    const double whole = std::floor(d);
    if (whole < double(std::numeric_limits<qint32>::min()) ||
        whole > double(std::numeric_limits<qint32>::max()))
        return false;
    out = int(whole);
    return true;
}

} // namespace

void SettingsControls::ApplySettings(SettingsVariables& v) const {
    v.intMaxResults = sldMaxResults;
    v.intAccuracy = ComparedPositions(accuracy);
    v.isCrashProtection = chkCrashProtection;
    v.isSearchZeroByte = chkZeroByteFiles;
    v.isSearchHidden = chkHiddenFiles;
    v.isSearchReadOnly = chkReadOnlyFiles;
    v.cleanup.confirmCopies = chkConfirmCopies;
    v.isSimilarPhotos = chkSimilarPhotos;
}

void SettingsControls::save(SettingsStore& store) const {
    store.SaveIni(kSettings, QStringLiteral("sldMaxResults"), QString::number(sldMaxResults));
    store.SaveIni(kSettings, QStringLiteral("optLow"), trueFalse(accuracy == Accuracy::Low));
    store.SaveIni(kSettings, QStringLiteral("optModerate"),
                  trueFalse(accuracy == Accuracy::Moderate));
    store.SaveIni(kSettings, QStringLiteral("optHigh"), trueFalse(accuracy == Accuracy::High));
    // Exact has a key of its own, written only once Exact has been chosen, so
    // that the file stays as it was for everyone who never chose it.
    const QString exactKey = QStringLiteral("optExact");
    if (accuracy == Accuracy::Exact || !store.ReadSettingsValue(kSettings, exactKey).isEmpty())
        store.SaveIni(kSettings, exactKey, trueFalse(accuracy == Accuracy::Exact));
    store.SaveIni(kSettings, QStringLiteral("chkCrashProtection"), oneZero(chkCrashProtection));
    store.SaveIni(kSettings, QStringLiteral("chkZeroByteFiles"), oneZero(chkZeroByteFiles));
    store.SaveIni(kSettings, QStringLiteral("chkHiddenFiles"), oneZero(chkHiddenFiles));
    store.SaveIni(kSettings, QStringLiteral("chkReadOnlyFiles"), oneZero(chkReadOnlyFiles));
    // Written once turned off, so that the file stays as it was for everyone who never did.
    if (!chkConfirmCopies || !store.ReadSettingsValue(kCleanup, kConfirmCopiesKey).isEmpty())
        store.SaveIni(kCleanup, kConfirmCopiesKey, oneZero(chkConfirmCopies));
    // Written once turned on, for the same reason.
    if (chkSimilarPhotos || !store.ReadSettingsValue(kSimilar, kSimilarPhotosKey).isEmpty())
        store.SaveIni(kSimilar, kSimilarPhotosKey, oneZero(chkSimilarPhotos));
}

bool SettingsControls::load(const SettingsStore& store) {
    auto read = [&store](const char* key) {
        return store.ReadSettingsValue(kSettings, QString::fromLatin1(key));
    };
    const QString maxResults = read("sldMaxResults");
    const QString low = read("optLow");
    const QString moderate = read("optModerate");
    const QString high = read("optHigh");
    // Absent from files written before Exact existed: they read as before.
    const QString exact = read("optExact");
    const QString crash = read("chkCrashProtection");
    const QString zero = read("chkZeroByteFiles");
    const QString hidden = read("chkHiddenFiles");
    const QString readOnly = read("chkReadOnlyFiles");

    int max = 0;
    if (!parseMaxResults(maxResults, max))
        return false;
    sldMaxResults = qBound(kMinResults, max, kMaxResults);

    // Only the exact text "True" selects; the last selected option wins, as
    // in an option group. With none selected the accuracy would be left
    // undefined, so Low (the initial choice) is taken.
    const QString yes = QStringLiteral("True");
    accuracy = Accuracy::Low;
    if (low == yes)
        accuracy = Accuracy::Low;
    if (moderate == yes)
        accuracy = Accuracy::Moderate;
    if (high == yes)
        accuracy = Accuracy::High;
    if (exact == yes)
        accuracy = Accuracy::Exact;

    const QString one = QStringLiteral("1");
    chkCrashProtection = crash == one;
    chkZeroByteFiles = zero == one;
    chkHiddenFiles = hidden == one;
    chkReadOnlyFiles = readOnly == one;
    // On unless stored as off.
    chkConfirmCopies = store.ReadSettingsValue(kCleanup, kConfirmCopiesKey) != QLatin1String("0");
    // Off unless stored as on.
    chkSimilarPhotos = store.ReadSettingsValue(kSimilar, kSimilarPhotosKey) == one;
    return true;
}

bool LoadSettings(const SettingsStore& store, SettingsControls& controls, FormatCaptions& captions,
                  SettingsVariables& variables) {
    captions.include =
        store.ReadSettingsValue(QStringLiteral("Include"), QStringLiteral("IncludeFormat"));
    captions.exclude =
        store.ReadSettingsValue(QStringLiteral("Exclude"), QStringLiteral("ExcludeFormat"));
    if (!controls.load(store))
        return false;
    controls.ApplySettings(variables);
    return true;
}

QString SubFolderPicture(bool isCheckSubFolders) {
    return isCheckSubFolders ? QStringLiteral("imgOn") : QStringLiteral("imgOff");
}

void LoadSubFolderOption(const SettingsStore& store, bool& isCheckSubFolders) {
    const QString v =
        store.ReadSettingsValue(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders"));
    isCheckSubFolders = v != QLatin1String("False");
}

void ToggleSubFolderOption(SettingsStore& store, bool& isCheckSubFolders) {
    isCheckSubFolders = !isCheckSubFolders;
    store.SaveIni(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders"),
                  trueFalse(isCheckSubFolders));
}
