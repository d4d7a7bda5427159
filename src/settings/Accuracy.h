#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <limits>
#include <optional>

// The accuracy of the comparison, as the settings dialog and the command line
// offer it. Low, Moderate and High sample a file's bytes; Exact compares every one.
enum class Accuracy { Low, Moderate, High, Exact };

// The compared positions that stand for "every byte of the file", whatever its length.
inline constexpr qint32 kEveryByte = std::numeric_limits<qint32>::max();

// How many byte positions of a file each accuracy compares. The only place
// these counts are written down.
inline constexpr std::array<qint32, 4> kComparedPositions{50, 5000, 30000, kEveryByte};

constexpr qint32 ComparedPositions(Accuracy accuracy) {
    return kComparedPositions[std::size_t(accuracy)];
}

// "low", "moderate", "high" or "exact".
QString AccuracyName(Accuracy accuracy);
// The accuracy of a name, case ignored; nothing for any other text.
std::optional<Accuracy> AccuracyFromName(const QString& name);
