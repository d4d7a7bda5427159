#pragma once

#include <QImage>
#include <QWidget>

// GdViewer1: shows one photo whole, scaled to fit, centred; no mouse
// interaction, no context menu, no border.
class PhotoViewer : public QWidget {
    Q_OBJECT
public:
    explicit PhotoViewer(QWidget* parent = nullptr);

    void setPhoto(const QImage& image);
    // Closes the photo and clears the area.
    void clear();
    const QImage& photo() const { return m_photo; }
    bool hasPhoto() const { return !m_photo.isNull(); }
    // The area's size in device pixels: the size worth decoding at.
    QSize decodeSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_photo;
};
