/*
 * Computes where each named control of the main window goes for a given window size, in twips. The
 * size is clamped to the minimum, and every design rectangle is loaded into the result's places
 * table. Entries are then moved and stretched through a Pass that edits that table in place. Later
 * steps read widths and tops that earlier steps have just written, so statement order is part of
 * the layout. The grid's path-column width in pixels is also derived.
 */
#include "core/WindowLayout.h"

#include "core/TwipsUnits.h"

#include <algorithm>

namespace {

// A control's rectangle at the design size, in twips, relative to the container it sits in. The
// name is the key it is stored under.
struct DesignPlace {
    const char* name;
    double left, top, width, height;
};

// The design places at the design size, each in its own container.
constexpr DesignPlace kDesign[] = {
    // Window and bars.
    {"picToolbar", 0, 0, 12975, 810},
    {"imgStep1", 120, 180, 3255, 630},
    {"imgStep2", 3480, 180, 3255, 630},
    {"imgStep3", 6840, 180, 3255, 630},
    {"imgMenu", 12200, 180, 600, 510},
    {"picStep1", 120, 960, 12735, 6615},
    {"picStep2", 120, 960, 12735, 6615},
    {"picStep3", 120, 960, 12735, 6615},
    {"picbottom", 0, 7710, 12975, 210},
    {"picbottomStatus", 0, 7920, 12975, 780},
    {"picStep1Status", 80, 80, 12800, 660},
    {"picStep2Status", 80, 80, 12800, 660},
    {"picStep3Status", 80, 80, 12800, 660},
    {"lblStep1Message", 160, 240, 9015, 255},
    {"lblSoftwareVersion", 10560, 360, 2175, 255},
    {"lblStep2Message", 165, 240, 10260, 255},
    {"lblElapsedTime", 10560, 120, 2175, 255},
    {"lblTimeRemaining", 10560, 360, 2175, 255},
    {"lblStep3Message", 160, 240, 12015, 255},
    // Step 1.
    {"imgSelectFolder", 1260, 240, 1935, 315},
    {"txtFolderPatch", 3210, 260, 8255, 315},
    {"picAddFolderSmall", 10800, 290, 255, 255},
    {"picRemoveFolderSmall", 11085, 290, 255, 255},
    {"fraSearchFolders", 240, 885, 6015, 1935},
    {"fraExcludeFolders", 6480, 885, 6015, 1935},
    {"cmdAddFolder", 240, 315, 1140, 180},
    {"cmdAddFolderEx", 240, 315, 1140, 180},
    {"cmdRemoveFolder", 4320, 315, 795, 180},
    {"cmdRemoveFolderEx", 4320, 315, 795, 180},
    {"cmdClearFolder", 5280, 315, 480, 180},
    {"cmdClearFolderEx", 5280, 315, 480, 180},
    {"lstFolders", 240, 600, 5535, 1200},
    {"lstFoldersEx", 240, 600, 5535, 1200},
    {"imgCheckSubFolders", 3480, 2925, 600, 285},
    {"lblSubFolder", 3960, 2970, 2055, 255},
    {"imgImageFormats", 5160, 3480, 2535, 210},
    {"lblInclude", 2460, 4050, 615, 255},
    {"lblExclude", 2460, 4530, 615, 255},
    {"picIncludeFormat", 3440, 3960, 5790, 375},
    {"picExcludeFormat", 3440, 4440, 5790, 375},
    {"lblIncludeFormats", 120, 90, 5580, 255},
    {"lblExcludeFormats", 120, 90, 5580, 255},
    {"imgFormatInclude", 9270, 3960, 975, 375},
    {"imgFormatExclude", 9270, 4440, 975, 375},
    {"imgScan", 4740, 5200, 3255, 1140},
    // Step 2.
    {"lblFilesScannedLabel", 1210, 1300, 1815, 375},
    {"lblDuplicatesLabel", 5710, 1300, 1335, 375},
    {"lblSpaceUsedLabel", 9760, 1300, 1575, 375},
    {"lblFilesScanned", 510, 1850, 3135, 375},
    {"lblDuplicates", 4800, 1850, 3135, 375},
    {"lblSpaceUsed", 8940, 1850, 3135, 375},
    {"Step2Line1", 4320, 1000, 0, 1500},
    {"Step2Line2", 8385, 1000, 0, 1500},
    {"imgReturnStep1", 1390, 2630, 9945, 1500},
    {"lblDuplicateGroupLabel", 5160, 3240, 1695, 375},
    {"lblDuplicateGroup", 6960, 3240, 1245, 375},
    {"lblTotalFilesLabel", 4440, 3600, 2415, 375},
    {"lblTotalFiles", 6960, 3600, 1245, 375},
    {"imgFix", 4750, 4400, 3255, 1125},
    {"imgStop", 4750, 4400, 3225, 1095},
    {"imgRescanBig", 4750, 4440, 3225, 1095},
    {"imgRescan", 10320, 120, 2265, 555},
    {"ProgressBar", 120, 5970, 12495, 615},
    // Step 3.
    {"rptDuplicate", 120, 120, 8655, 6405},
    {"picPreviewFile", 9000, 120, 3615, 275},
    {"GdViewer1", 9200, 530, 3255, 2655},
    {"lblFile", 9200, 3360, 3255, 615},
    {"lblDimension", 9200, 4100, 3255, 255},
    {"lblModified", 9200, 4460, 3255, 255},
    {"imgManage", 9180, 5100, 3225, 1095},
    {"ProgressBarList", 120, 5970, 8780, 615},
    {"imgCopying", 2760, 2520, 4005, 570},
    {"imgMovingFiles", 2880, 2640, 3660, 540},
    {"imgDeletingFiles", 2760, 2640, 3900, 540},
    {"imgCreatingList", 2760, 2640, 3675, 570},
    {"picStep3Hidden", 120, 6120, 12735, 495},
};

// The grid's other columns take this many pixels of the panel's width.
constexpr int kGridFixedPixels = 549;

// Holds a reference to the layout's places table, so every setter writes straight into the
// WindowLayout being built.
class Pass {
public:
    explicit Pass(QHash<QString, QRectF>& places) : m_places(places) {}

    // QHash's operator[] inserts an empty rectangle for a name not yet present, so a misspelt name
    // gives a zero rectangle at the origin rather than an error.
    QRectF& operator[](const char* name) { return m_places[QString::fromLatin1(name)]; }

    double width(const char* name) { return (*this)[name].width(); }
    double height(const char* name) { return (*this)[name].height(); }
    double left(const char* name) { return (*this)[name].left(); }
    double top(const char* name) { return (*this)[name].top(); }

    void setLeft(const char* name, double v) { (*this)[name].moveLeft(v); }
    void setTop(const char* name, double v) { (*this)[name].moveTop(v); }
    void setWidth(const char* name, double v) { (*this)[name].setWidth(v); }
    void setHeight(const char* name, double v) { (*this)[name].setHeight(v); }
    // Centres a control on its own width inside a container of width c.
    void centreLeft(const char* name, double c) { setLeft(name, (c - width(name)) / 2); }

private:
    QHash<QString, QRectF>& m_places;
};

} // namespace

WindowLayout ComputeWindowLayout(double widthTwips, double heightTwips) {
    WindowLayout layout;
    // A window smaller than the minimum is laid out as the minimum, and the stored width and
    // height are the clamped values.
    const double W = std::max(widthTwips, kMinWindowWidthTwips);
    const double H = std::max(heightTwips, kMinWindowHeightTwips);
    layout.width = W;
    layout.height = H;
    for (const DesignPlace& d : kDesign)
        layout.places.insert(QString::fromLatin1(d.name), QRectF(d.left, d.top, d.width, d.height));
    Pass p(layout.places);

    // Window and bars.
    p.setLeft("imgMenu", W - 880);
    // The bars follow the window width. For a window 20000 twips wide (at or above the minimum)
    // each bar becomes 19895. The status panels, which read that width and so must follow, become
    // 19535, and the version and time labels sit at 19535 - 2240 = 17295.
    for (const char* bar : {"picToolbar", "picbottom", "picbottomStatus"})
        p.setWidth(bar, W - 105);
    for (const char* status : {"picStep1Status", "picStep2Status", "picStep3Status"})
        p.setWidth(status, p.width("picbottomStatus") - 360);
    p.setLeft("lblSoftwareVersion", p.width("picStep1Status") - 2240);
    p.setLeft("lblElapsedTime", p.width("picStep2Status") - 2240);
    p.setLeft("lblTimeRemaining", p.width("picStep2Status") - 2240);
    for (const char* page : {"picStep1", "picStep2", "picStep3"})
        p.setWidth(page, W - 345);
    p.setWidth("picStep3Hidden", p.width("picStep3"));

    // Step 1, across.
    const double P = p.width("picStep1");
    p.setWidth("txtFolderPatch", P - 4480);
    p.setLeft("picRemoveFolderSmall", P - 1650);
    p.setLeft("picAddFolderSmall", P - 1935);
    // The two folder frames each take half the page width less a gap, with the exclude frame
    // starting just right of the middle. Their lists and buttons are then placed from the frame
    // and list widths just set.
    p.setLeft("fraExcludeFolders", P / 2 + 112);
    p.setWidth("fraExcludeFolders", P / 2 - 353);
    p.setWidth("lstFoldersEx", p.width("fraExcludeFolders") - 480);
    p.setLeft("cmdRemoveFolderEx", p.width("fraExcludeFolders") - 1695);
    p.setLeft("cmdClearFolderEx", p.width("fraExcludeFolders") - 735);
    p.setWidth("fraSearchFolders", P / 2 - 353);
    p.setWidth("lstFolders", p.width("fraSearchFolders") - 480);
    p.setLeft("cmdRemoveFolder", p.width("lstFolders") - 1215);
    p.setLeft("cmdClearFolder", p.width("fraSearchFolders") - 735);
    p.setLeft("lblSubFolder", p.width("fraSearchFolders") - 2055);
    p.setLeft("imgCheckSubFolders", p.width("fraSearchFolders") - 2535);
    p.centreLeft("imgImageFormats", P);
    p.centreLeft("imgScan", P);
    p.setLeft("imgFormatInclude", P - 3465);
    p.setLeft("imgFormatExclude", P - 3465);
    p.setWidth("picIncludeFormat", P - 6945);
    p.setWidth("picExcludeFormat", P - 6945);
    p.setWidth("lblIncludeFormats", p.width("picIncludeFormat") - 210);
    p.setWidth("lblExcludeFormats", p.width("picExcludeFormat") - 210);

    // Heights and places down the window.
    for (const char* page : {"picStep1", "picStep2", "picStep3"})
        p.setHeight(page, H - 2610);
    // Vertical placement runs up from the bottom. With a window 12000 twips high, the pages get
    // 9390, the status bar's top is 10695 and the thin bottom bar's top is 10485.
    p.setTop("picbottomStatus", H - 1305);
    p.setTop("picbottom", H - 1515);
    // The scan button's top anchors the format rows, the formats image and the sub-folder checkbox
    // above it. With pages 9390 high the scan button's top is 7975, the include row's 6735, the
    // formats image's 6255 and the checkbox's 5700.
    const double S = p.height("picStep1") - 1415;
    p.setTop("imgScan", S);
    p.setTop("lblExclude", S - 670);
    p.setTop("lblInclude", S - 1150);
    p.setTop("picExcludeFormat", S - 760);
    p.setTop("picIncludeFormat", S - 1240);
    p.setTop("imgFormatExclude", p.top("picExcludeFormat"));
    p.setTop("imgFormatInclude", p.top("picIncludeFormat"));
    p.setTop("imgImageFormats", p.top("picIncludeFormat") - 480);
    p.setTop("imgCheckSubFolders", p.top("imgImageFormats") - 555);
    p.setTop("lblSubFolder", p.top("imgImageFormats") - 510);
    p.setHeight("fraSearchFolders", p.height("picStep1") - 4680);
    p.setHeight("fraExcludeFolders", p.height("picStep1") - 4680);
    p.setHeight("lstFolders", p.height("fraSearchFolders") - 735);
    p.setHeight("lstFoldersEx", p.height("fraExcludeFolders") - 735);

    // Step 2, then the two progress bars.
    const double Q = p.width("picStep2");
    const double R = p.height("picStep2");
    p.centreLeft("imgReturnStep1", Q);
    // Centred both ways inside the Step 2 page, using the page height set in the vertical pass.
    p.setTop("imgReturnStep1", (R - p.height("imgReturnStep1")) / 2);
    p.setWidth("ProgressBar", Q - 240);
    // The window-level value, used unchanged inside the panel.
    p.setTop("ProgressBar", p.top("picbottom") - 1740);
    p.setWidth("ProgressBarList", p.width("picStep3") - 3955);
    p.setTop("ProgressBarList", p.top("picbottom") - 1740);
    // Both progress bars take their top from the bottom bar's. With the bottom bar at 10485 they
    // sit at 8745, and the big Fix, Stop and Rescan images sit 1570 higher at 7175.
    for (const char* big : {"imgFix", "imgStop", "imgRescanBig"}) {
        p.centreLeft(big, Q);
        p.setTop(big, p.top("ProgressBar") - 1570);
    }
    p.setLeft("imgRescan", Q - 2415);
    // The Step 2 counters hang off the centred duplicates label. On a page 19655 wide its left is
    // (19655 - 1335) / 2 = 9160, and the lines sit at 7770 and 11835. The other labels follow the
    // lines, so moving these statements would place them from design values.
    p.centreLeft("lblDuplicatesLabel", Q);
    p.centreLeft("lblDuplicates", Q);
    p.setLeft("Step2Line2", p.left("lblDuplicatesLabel") + 2675);
    p.setLeft("Step2Line1", p.left("lblDuplicatesLabel") - 1390);
    p.setLeft("lblFilesScannedLabel", p.left("Step2Line1") - 3110);
    p.setLeft("lblFilesScanned", p.left("Step2Line1") - 3810);
    p.setLeft("lblSpaceUsedLabel", p.left("Step2Line2") + 1375);
    p.setLeft("lblSpaceUsed", p.left("Step2Line2") + 555);
    // Each caption ends at the page's centre and its value starts there, so caption and value meet
    // in the middle.
    for (const char* label : {"lblDuplicateGroupLabel", "lblTotalFilesLabel"})
        p.setLeft(label, Q / 2 - p.width(label));
    p.setLeft("lblDuplicateGroup", Q / 2);
    p.setLeft("lblTotalFiles", Q / 2);

    // Step 3.
    const double T = p.width("picStep3");
    const double U = p.height("picStep3");
    // The preview column keeps a fixed width at the right of the Step 3 page, and the duplicate
    // grid takes the width left of it.
    p.setLeft("picPreviewFile", T - 3735);
    for (const char* preview : {"GdViewer1", "lblFile", "lblDimension", "lblModified"})
        p.setLeft(preview, T - 3535);
    p.setLeft("imgManage", T - 3555);
    p.setWidth("rptDuplicate", T - 4080);
    p.setHeight("rptDuplicate", U - 210);
    // The hidden strip has the page's width. For a page 19655 twips wide, TwipsToPixels gives
    // lround(1310.33) = 1310 pixels, which leaves 761 for the path column.
    layout.pathColumnPixels = TwipsToPixels(p.width("picStep3Hidden")) - kGridFixedPixels;
    for (const char* busy :
         {"imgCreatingList", "imgDeletingFiles", "imgMovingFiles", "imgCopying"}) {
        // Centred across the list progress bar's width, not the page's, and down the page's
        // height. That bar's width must already be set.
        p.setLeft(busy, (p.width("ProgressBarList") - p.width(busy)) / 2);
        p.setTop(busy, (U - p.height(busy)) / 2);
    }
    return layout;
}
