#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

// The accuracy of the sampled comparison, as the settings dialog and the
// command line offer it.
enum class Accuracy { Low, Moderate, High };

// How many byte positions of a file each accuracy compares. The only place
// these counts are written down.
inline constexpr std::array<qint32, 3> kComparedPositions{50, 5000, 30000};

constexpr qint32 ComparedPositions(Accuracy accuracy) {
    return kComparedPositions[std::size_t(accuracy)];
}

// "low", "moderate" or "high".
QString AccuracyName(Accuracy accuracy);
// The accuracy of a name, case ignored; nothing for any other text.
std::optional<Accuracy> AccuracyFromName(const QString& name);
