#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <memory>

#include "decode/PhotoLoader.h"

class PhotoViewer;
class QLabel;
class QTextEdit;
class QWidget;
class ResultsModel;

// The preview beside the results grid: the focused row's photo, path,
// dimensions and modification date. Photos are decoded on a worker thread;
// a result is shown only while its row is still the focused one.
class PreviewPane : public QObject {
    Q_OBJECT
public:
    PreviewPane(QWidget* page, ResultsModel& model);
    ~PreviewPane() override;

    // The selection handler: updates the pane for the focused row.
    void selectionChanged();
    // Loads the focused row's photo and writes its dimensions.
    void SetSelectedPhotoDetails();
    // Closes the viewer's photo and clears it; the texts stay.
    void ClearPreview();
    void clearPreviewTexts();

    // Places the controls for a Step 3 panel of the given width (twips).
    void placeForPanelWidth(double panelWidthTwips);

    PhotoViewer* viewer() const { return m_viewer; }

signals:
    // A load has ended (shown, failed or dropped as stale); for tests and benchmarks.
    void photoUpdated();
    // A double click on the photo: the user wants to see it larger.
    void photoDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the path in its box, or as much of it as fits with the file name whole.
    void showPath(const QString& path);
    void fitPathIntoBox();
    void loadFinished(quint64 generation, int row, const QString& path, const LoadedPhoto& photo);

    ResultsModel& m_model;
    QWidget* m_picPreviewFile = nullptr;
    QLabel* m_lblPreview = nullptr;
    PhotoViewer* m_viewer = nullptr;
    QTextEdit* m_lblFile = nullptr;
    QLabel* m_lblDimension = nullptr;
    QLabel* m_lblModified = nullptr;
    QString m_shownPath; // the whole path; the box may show it shortened

    // The newest request; a worker whose request is older skips its decode.
    std::shared_ptr<std::atomic<quint64>> m_generation;
};
