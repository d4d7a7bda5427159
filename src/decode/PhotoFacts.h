#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

#include <vector>

// What the compare view tells about one photo: its file's facts and, where
// the file carries them, the date taken and the camera from its metadata.
struct PhotoFacts {
    QString path;
    bool fileRead = false; // false when the file could not be opened
    qint64 size = 0;
    QDateTime modified;
    QSize dimensions; // as shown (after the orientation); invalid until known
    QDateTime taken;  // invalid when the metadata has no date taken
    QString camera;   // make and model; empty when the metadata has none
};

// Reads the file's size and time, and the date taken and camera from its
// EXIF metadata (exiv2). Only a regular file is read, never through a link
// at its name. Leaves the dimensions to the decoder. Safe on a worker thread.
PhotoFacts ReadPhotoFacts(const QString& path);

// The facts of a group's members side by side, with each member's values that
// differ from the rest of the group marked: a value differs when it is not the
// one most members share (the first member's on a tie). A fact that no member
// has is left out; one that only some have is "unknown" for the others and
// differs. Paths always differ and are never marked.
class PhotoComparison {
public:
    enum Fact { Path, Dimensions, FileSize, Modified, Taken, Camera, FactCount };

    explicit PhotoComparison(int members = 0) : m_facts(size_t(members)) {}

    int members() const { return int(m_facts.size()); }
    void setFacts(int member, PhotoFacts facts) { m_facts[size_t(member)] = std::move(facts); }
    const PhotoFacts& facts(int member) const { return m_facts[size_t(member)]; }

    // False when no member has the fact: the view leaves its line out.
    bool shown(Fact fact) const;
    // The line shown for the member, e.g. "Camera: NIKON D750".
    QString text(int member, Fact fact) const;
    bool differs(int member, Fact fact) const;

private:
    // The bare value compared; empty when the member does not have it.
    QString value(int member, Fact fact) const;

    std::vector<PhotoFacts> m_facts;
};
