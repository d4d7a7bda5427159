/*
 * Converts each accuracy to its lower-case name and back; the reverse lookup tries the four names
 * in turn, ignoring case.
 */
#include "settings/Accuracy.h"

QString AccuracyName(Accuracy accuracy) {
    switch (accuracy) {
    case Accuracy::Low:
        return QStringLiteral("low");
    case Accuracy::Moderate:
        return QStringLiteral("moderate");
    case Accuracy::High:
        return QStringLiteral("high");
    case Accuracy::Exact:
        return QStringLiteral("exact");
    }
    // Reached only for a value outside the four enumerators, which gets an empty name.
    return QString();
}

std::optional<Accuracy> AccuracyFromName(const QString& name) {
    for (const Accuracy a : {Accuracy::Low, Accuracy::Moderate, Accuracy::High, Accuracy::Exact}) {
        if (name.compare(AccuracyName(a), Qt::CaseInsensitive) == 0)
            return a;
    }
    return std::nullopt;
}
