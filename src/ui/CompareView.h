#pragma once

#include "decode/PhotoFacts.h"

#include <QDialog>
#include <QImage>
#include <QPointF>

#include <atomic>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QFrame;
class ResultsModel;

// The zoom and pan that every member of the compare view shares: a zoom of 1
// fits the photo into its place; the centre is the point of the photo (0..1 on
// each axis) shown in the middle of the place.
struct CompareZoom {
    double zoom = 1.0;
    QPointF centre{0.5, 0.5};
};

// One member's photo in the compare view, drawn at the shared zoom and pan.
class ComparePhoto : public QWidget {
    Q_OBJECT
public:
    ComparePhoto(CompareZoom& zoom, QWidget* parent);
    void setPhoto(const QImage& image, const QSize& fullSize);
    const QImage& photo() const { return m_photo; }
    QSize decodeSize() const;
    // The area of the widget the photo covers at the shared zoom and pan.
    QRectF photoRect() const;

signals:
    void zoomBy(double factor, QPointF photoPoint);
    void panBy(QPointF photoDelta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CompareZoom& m_zoom;
    QImage m_photo;
    QSize m_fullSize;
    QPointF m_lastDrag;
};

// The compare view: a group's photos side by side, each fitted to its share of
// the screen, with their facts (differences marked) and their check boxes,
// which are the results grid's own. Left and Right move between members,
// Space checks the current one, Escape closes; the wheel, + and - zoom and a
// drag pans, all members together. Photos are decoded on worker threads.
class CompareView : public QDialog {
    Q_OBJECT
public:
    // The group of `row`: its members that are not managed, in grid order.
    CompareView(ResultsModel& model, int row, QWidget* parent = nullptr);
    ~CompareView() override;

    int memberCount() const { return int(m_members.size()); }
    int memberRow(int member) const { return m_members[size_t(member)].row; }
    int currentMember() const { return m_current; }
    void setCurrentMember(int member);
    QCheckBox* checkBox(int member) const { return m_members[size_t(member)].check; }
    ComparePhoto* photo(int member) const { return m_members[size_t(member)].photo; }
    QLabel* factLabel(int member, PhotoComparison::Fact fact) const;
    const PhotoComparison& comparison() const { return m_comparison; }
    const CompareZoom& zoom() const { return m_zoom; }
    // Photos still being decoded.
    int pendingLoads() const { return m_pending; }

    void zoomBy(double factor, QPointF photoPoint = {0.5, 0.5});
    void panBy(QPointF photoDelta);

signals:
    // Every member's photo and facts have been loaded (or failed).
    void allLoaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Member {
        int row = -1;
        QFrame* frame = nullptr;
        ComparePhoto* photo = nullptr;
        QCheckBox* check = nullptr;
        std::vector<QLabel*> facts;
    };

    void buildMember(int member, const QString& path);
    // Decodes every member at `scale` times its place's size; the first pass
    // fits, a second one (on the first zoom) brings the detail to zoom into.
    void startLoads(int scale);
    void loaded(int member, const PhotoFacts& facts, const QImage& image);
    void detailLoaded(int member, const QImage& image);
    void showFacts();
    void showChecks();
    void toggleCurrent();

    ResultsModel& m_model;
    std::vector<Member> m_members;
    PhotoComparison m_comparison;
    CompareZoom m_zoom;
    int m_current = 0;
    int m_pending = 0;
    bool m_loadsStarted = false;
    bool m_detailStarted = false;
    // Set when the view closes: workers still queued skip their decode.
    std::shared_ptr<std::atomic<bool>> m_closed;
};
