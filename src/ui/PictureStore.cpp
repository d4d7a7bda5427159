/*
 * Draws every picture of the interface in code instead of loading files. A name looks up a recipe
 * holding a size in twips, a kind, a caption, a highlight flag and a glyph name, and the kind
 * picks the painter that draws it onto a transparent pixmap. picture() builds that pixmap at the
 * requested device pixel ratio and keeps it in a cache for the whole process, keyed by name and
 * ratio, so each pair is painted only once. The painters share the caption fitter and the
 * name-to-function tables for the button glyphs and icon marks.
 */
#include "ui/PictureStore.h"

#include "ui/Twips.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Picks the painter for a recipe; each value has one entry in kKindPainters.
enum class Kind { Button, Step, Icon, Switch, Option, Banner, Title, Bin };

// The drawing instructions for one named picture; designSize converts its twip sizes to pixels.
// For Bin pictures the caption is a selector read by paintBin, not shown text. For Switch and
// Option pictures the glyph, not the hover flag, decides the on or selected look.
struct Recipe {
    double widthTwips;
    double heightTwips;
    Kind kind;
    QString caption;
    bool hover;    // the highlighted picture of a pair
    QString glyph; // "plus", "cross", "menu", "on", "off", "selected", "empty", ...
};

const QColor kBrand(0x36, 0xA4, 0xDB);
const QColor kBrandDark(0x00, 0x6D, 0xA2);
const QColor kAccent(0xF5, 0xA6, 0x23);

// The step recipes use these captions, and so does paintStep, which sizes all three step captions
// alike from this list.
const char* const kStepCaptions[] = {"Step 1: Select Folders", "Step 2: Scan Summary",
                                     "Step 3: Manage Duplicates"};

const QHash<QString, Recipe>& recipes() {
    // The lambda builds the table on the first call, and later calls return the same table. Most
    // pictures come in pairs: a normal one and a highlighted one with hover set.
    static const QHash<QString, Recipe> table = [] {
        QHash<QString, Recipe> t;
        // Shorthand for Button recipes. The glyph defaults to empty, which gives a button with a
        // caption only.
        auto button = [&](const char* name, double w, double h, const char* caption, bool hover,
                          const char* glyph = "") {
            t.insert(QString::fromLatin1(name), {w, h, Kind::Button, QString::fromLatin1(caption),
                                                 hover, QString::fromLatin1(glyph)});
        };
        // Step n gets imgMainWhite n (hover set, white face) and imgMainBlue n (dark face), both
        // with the same caption.
        for (int i = 0; i < 3; ++i) {
            const QString caption = QString::fromLatin1(kStepCaptions[i]);
            t.insert(QStringLiteral("imgMainWhite%1").arg(i + 1),
                     {3255, 630, Kind::Step, caption, true, {}});
            t.insert(QStringLiteral("imgMainBlue%1").arg(i + 1),
                     {3255, 630, Kind::Step, caption, false, {}});
        }
        t.insert(QStringLiteral("imgMenuNormal"),
                 {600, 510, Kind::Icon, {}, false, QStringLiteral("menu")});
        t.insert(QStringLiteral("imgMenuOver"),
                 {600, 510, Kind::Icon, {}, true, QStringLiteral("menu")});
        t.insert(QStringLiteral("imgAddSmallNormal"),
                 {240, 240, Kind::Icon, {}, false, QStringLiteral("plus")});
        t.insert(QStringLiteral("imgAddSmallClick"),
                 {240, 240, Kind::Icon, {}, true, QStringLiteral("plus")});
        t.insert(QStringLiteral("imgRemoveSmallNormal"),
                 {240, 240, Kind::Icon, {}, false, QStringLiteral("cross")});
        t.insert(QStringLiteral("imgRemoveSmallClick"),
                 {240, 240, Kind::Icon, {}, true, QStringLiteral("cross")});
        button("imgScan", 3255, 1140, "Scan", false, "search");
        button("imgScanClick", 3255, 1125, "Scan", true, "search");
        button("imgAddFolder", 1140, 180, "Add Folder", false);
        button("imgAddFolderClick", 1140, 180, "Add Folder", true);
        button("imgRemoveFolder", 795, 180, "Remove", false);
        button("imgRemoveFolderClick", 795, 180, "Remove", true);
        button("imgClearList", 480, 180, "Clear", false);
        button("imgClearListClick", 480, 180, "Clear", true);
        button("imgSelectFolder", 1935, 315, "Select Folder", false, "folder");
        button("imgSelectFolderClick", 1935, 315, "Select Folder", true, "folder");
        button("imgSelect", 975, 375, "Select", false);
        button("imgSelectClick", 975, 375, "Select", true);
        button("imgStop", 3225, 1095, "Stop", false, "stop");
        button("imgStopClick", 3225, 1095, "Stop", true, "stop");
        button("imgFix", 3255, 1125, "Fix Duplicates", false, "check");
        button("imgFixClick", 3255, 1125, "Fix Duplicates", true, "check");
        button("imgRescan", 2265, 555, "Rescan", false, "again");
        button("imgRescanClick", 2265, 555, "Rescan", true, "again");
        button("imgRescanBig", 3225, 1095, "Rescan", false, "again");
        button("imgRescanBigClick", 3225, 1095, "Rescan", true, "again");
        button("imgManage", 3225, 1095, "Manage", false, "list");
        button("imgManageClick", 3225, 1095, "Manage", true, "list");
        button("imgYesNormal", 1755, 555, "Yes", false, "check");
        button("imgYesClick", 1755, 555, "Yes", true, "check");
        button("imgNoNormal", 1755, 555, "No", false, "cross");
        button("imgNoClick", 1755, 555, "No", true, "cross");
        // The glyph "on" or "off" drives the drawing; paintSwitch does not read the hover flag.
        t.insert(QStringLiteral("imgOn"), {600, 285, Kind::Switch, {}, true, QStringLiteral("on")});
        t.insert(QStringLiteral("imgOff"),
                 {600, 285, Kind::Switch, {}, false, QStringLiteral("off")});
        t.insert(QStringLiteral("imgOptionSelected"),
                 {240, 225, Kind::Option, {}, true, QStringLiteral("selected")});
        t.insert(QStringLiteral("imgOptionEmpty"),
                 {240, 225, Kind::Option, {}, false, QStringLiteral("empty")});
        // Banners draw a small photo icon at the left with the caption beside it.
        t.insert(QStringLiteral("imgImageFormats"),
                 {2535, 210, Kind::Banner, QStringLiteral("Image Formats"), false, {}});
        t.insert(QStringLiteral("imgReturnStep1"),
                 {9945,
                  1500,
                  Kind::Banner,
                  QStringLiteral("New to Quorvane? Open the user guide"),
                  false,
                  {}});
        t.insert(QStringLiteral("imgCreatingList"),
                 {3675, 570, Kind::Banner, QStringLiteral("Creating list..."), false, {}});
        t.insert(QStringLiteral("imgDeletingFiles"),
                 {3900, 540, Kind::Banner, QStringLiteral("Deleting files..."), false, {}});
        t.insert(QStringLiteral("imgCopying"),
                 {4005, 570, Kind::Banner, QStringLiteral("Copying files..."), false, {}});
        t.insert(QStringLiteral("imgMovingFiles"),
                 {3660, 540, Kind::Banner, QStringLiteral("Moving files..."), false, {}});
        // The caption here is a selector for paintBin, not text that is shown.
        t.insert(QStringLiteral("imgRecycle"),
                 {1410, 1845, Kind::Bin, QStringLiteral("recycle"), false, {}});
        t.insert(QStringLiteral("imgDelete"),
                 {1635, 1695, Kind::Bin, QStringLiteral("delete"), false, {}});
        // Title recipes do not use their caption; paintTitle draws the same art for both names,
        // each at its own size.
        t.insert(QStringLiteral("splash"),
                 {5895, 3855, Kind::Title, QStringLiteral("splash"), false, {}});
        t.insert(QStringLiteral("about"),
                 {6000, 3825, Kind::Title, QStringLiteral("about"), false, {}});
        return t;
    }();
    return table;
}

// Fits the text on one line in r. It starts at a share of the height, capped by maxPointSize (used
// as a pixel size), then shrinks one pixel at a time until the text fits with 2 pixels spare on
// each side. An r 100 high with a cap of 28 starts at 28; an r 20 high starts at 16 (0.8 of 20)
// and steps down to 15, 14 and so on if still too wide.
void drawCaption(QPainter& p, const QRectF& r, const QString& text, const QColor& color,
                 double maxPointSize) {
    QFont f = p.font();
    f.setBold(true);
    // Thin buttons need most of their height for the words to stay readable.
    const double share = r.height() < 24 ? 0.8 : 0.5;
    double size = qMin(maxPointSize, r.height() * share);
    // Nothing goes below 7 pixels. Text still too wide at that size is drawn anyway.
    f.setPixelSize(qMax(7, int(size)));
    p.setFont(f);
    while (f.pixelSize() > 7 && p.fontMetrics().horizontalAdvance(text) > r.width() - 4) {
        f.setPixelSize(f.pixelSize() - 1);
        p.setFont(f);
    }
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
}

// Draws a framed white card with a mountain and a sun, all scaled from r. It leaves the painter
// with no pen and the accent brush, so callers set their own before drawing more.
void drawPhotoGlyph(QPainter& p, const QRectF& r, const QColor& frame) {
    p.setPen(QPen(frame, qMax(1.0, r.width() / 24)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.width() / 12, r.width() / 12);
    // The outline climbs from the bottom left over two peaks and comes down at the bottom right,
    // every point a fraction of r.
    QPainterPath mountain;
    mountain.moveTo(r.left() + r.width() * 0.1, r.bottom() - r.height() * 0.15);
    mountain.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45);
    mountain.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.65);
    mountain.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.5);
    mountain.lineTo(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.15);
    mountain.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawPath(mountain);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.28),
                  r.width() * 0.08, r.width() * 0.08);
}

// The white line icons of the big buttons, each drawn in the square g with the
// pen drawButtonGlyph sets up.
void drawSearchGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    const QPointF c = g.center();
    // The lens sits up and to the left of centre. The handle starts about where the lens edge
    // meets the 45-degree line and ends near the lower right corner of g.
    const double r = w * 0.28;
    const QPointF lens(c.x() - w * 0.08, c.y() - w * 0.08);
    p.drawEllipse(lens, r, r);
    p.drawLine(lens + QPointF(r * 0.72, r * 0.72),
               QPointF(g.right() - w * 0.08, g.bottom() - w * 0.08));
}

void drawStopGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    // Unlike the other line icons this one is filled, and it is inset by a fifth of g on each
    // side.
    p.setBrush(Qt::white);
    p.drawRoundedRect(g.adjusted(w * 0.2, w * 0.2, -w * 0.2, -w * 0.2), w * 0.08, w * 0.08);
}

void drawCheckGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    QPainterPath tick;
    // The tick runs from the middle of the left side down to a low point, then up to the top
    // right.
    tick.moveTo(g.left() + w * 0.15, g.center().y());
    tick.lineTo(g.left() + w * 0.42, g.bottom() - w * 0.2);
    tick.lineTo(g.right() - w * 0.12, g.top() + w * 0.2);
    p.drawPath(tick);
}

void drawCrossGlyph(QPainter& p, const QRectF& g) {
    const QPointF c = g.center();
    const double a = g.width() * 0.3;
    p.drawLine(QPointF(c.x() - a, c.y() - a), QPointF(c.x() + a, c.y() + a));
    p.drawLine(QPointF(c.x() - a, c.y() + a), QPointF(c.x() + a, c.y() - a));
}

void drawAgainGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    const QRectF arc = g.adjusted(w * 0.15, w * 0.15, -w * 0.15, -w * 0.15);
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // starts at 60 degrees and runs for 280, leaving a 20-degree gap at the upper right.
    p.drawArc(arc, 60 * 16, 280 * 16);
    // The arrowhead sits at the arc's 60-degree end: cos 60 = 0.5 across and sin 60 ≈ 0.866 up.
    // The minus is there because y grows downward.
    const QPointF tip(arc.center().x() + arc.width() / 2 * 0.5,
                      arc.center().y() - arc.height() / 2 * 0.866);
    p.drawLine(tip, tip + QPointF(w * 0.02, -w * 0.22));
    p.drawLine(tip, tip + QPointF(-w * 0.22, -w * 0.04));
}

void drawListGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    // Three rows sit a quarter of g above, on and below the centre. With the round-capped pen,
    // each drawPoint shows as a round bullet.
    for (int i = -1; i <= 1; ++i) {
        const double y = g.center().y() + i * w * 0.25;
        p.drawPoint(QPointF(g.left() + w * 0.15, y));
        p.drawLine(QPointF(g.left() + w * 0.38, y), QPointF(g.right() - w * 0.1, y));
    }
}

void drawFolderGlyph(QPainter& p, const QRectF& g) {
    const double w = g.width();
    // The step in the top edge forms the folder's tab. The shape is filled white with no outline.
    QPainterPath folder;
    folder.moveTo(g.left() + w * 0.08, g.bottom() - w * 0.15);
    folder.lineTo(g.left() + w * 0.08, g.top() + w * 0.2);
    folder.lineTo(g.left() + w * 0.38, g.top() + w * 0.2);
    folder.lineTo(g.left() + w * 0.48, g.top() + w * 0.32);
    folder.lineTo(g.right() - w * 0.08, g.top() + w * 0.32);
    folder.lineTo(g.right() - w * 0.08, g.bottom() - w * 0.15);
    folder.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(folder);
}

using GlyphPainter = void (*)(QPainter&, const QRectF&);

struct NamedGlyph {
    const char* name;
    GlyphPainter draw;
};

// drawButtonGlyph searches this list in order, and a name must match exactly.
constexpr NamedGlyph kButtonGlyphs[] = {
    {"search", drawSearchGlyph}, {"stop", drawStopGlyph},   {"check", drawCheckGlyph},
    {"cross", drawCrossGlyph},   {"again", drawAgainGlyph}, {"list", drawListGlyph},
    {"folder", drawFolderGlyph},
};

// A white line icon for the big buttons, drawn in the square g; an unknown
// glyph name leaves the square empty.
void drawButtonGlyph(QPainter& p, const QRectF& g, const QString& glyph) {
    // The save and restore keep the glyph's pen, and any brush a glyph sets, from carrying over to
    // the caption drawn next.
    p.save();
    // The stroke scales with the square: a ninth of its side, but at least 1.5 pixels.
    p.setPen(QPen(Qt::white, qMax(1.5, g.width() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (const NamedGlyph& named : kButtonGlyphs) {
        if (glyph == QLatin1String(named.name)) {
            named.draw(p, g);
            break;
        }
    }
    p.restore();
}

// The marks of the small square icons, drawn around the centre c with arms of
// length a.
void drawPlusMark(QPainter& p, const QPointF& c, double a) {
    p.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
}

void drawCrossMark(QPainter& p, const QPointF& c, double a) {
    p.drawLine(QPointF(c.x() - a, c.y() - a), QPointF(c.x() + a, c.y() + a));
    p.drawLine(QPointF(c.x() - a, c.y() + a), QPointF(c.x() + a, c.y() - a));
}

void drawMenuMark(QPainter& p, const QPointF& c, double a) {
    for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(c.x() - a, c.y() + i * a * 0.7),
                   QPointF(c.x() + a, c.y() + i * a * 0.7));
}

using MarkPainter = void (*)(QPainter&, const QPointF&, double);

struct NamedMark {
    const char* name;
    MarkPainter draw;
};

constexpr NamedMark kIconMarks[] = {
    {"plus", drawPlusMark},
    {"cross", drawCrossMark},
    {"menu", drawMenuMark},
};

// The mark of a small icon; the menu bars for any other glyph name.
MarkPainter iconMark(const QString& glyph) {
    // Any name other than these three, the empty name included, falls back to the menu bars below.
    for (const NamedMark& named : kIconMarks) {
        if (glyph == QLatin1String(named.name))
            return named.draw;
    }
    return drawMenuMark;
}

// Each kind of picture, drawn on the whole picture r.
// The rounded body of a button, with a light rim when highlighted.
void drawButtonFace(QPainter& p, const QRectF& b, bool hover) {
    // The face fades from a lighter tone at the top to a darker one at the bottom. Highlighted
    // faces use the accent colours instead of the brand ones.
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, hover ? kAccent.lighter(115) : kBrand.lighter(115));
    g.setColorAt(1, hover ? kAccent.darker(110) : kBrandDark);
    p.setPen(QPen(hover ? kAccent.darker(140) : kBrandDark.darker(120), 1));
    p.setBrush(g);
    // Half the height makes thin buttons pill-shaped, while taller ones get 8-pixel corners. A
    // 12-pixel-high button gets radius 6.
    const double radius = qMin(b.height() / 2, 8.0);
    p.drawRoundedRect(b, radius, radius);
    if (hover) {
        // A light rim makes the highlight visible beyond the colour change.
        p.setPen(QPen(QColor(255, 255, 255, 170), b.height() > 30 ? 2.0 : 1.0));
        p.setBrush(Qt::NoBrush);
        // Faces taller than 30 pixels get a 2-pixel rim inset by 2.5; others get a 1-pixel rim
        // inset by 1. The radius shrinks by the same inset so the rim follows the outer curve.
        const double inset = b.height() > 30 ? 2.5 : 1.0;
        p.drawRoundedRect(b.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
}

void paintButton(QPainter& p, const Recipe& s, const QRectF& r) {
    // The half-pixel inset keeps the 1-pixel border on whole pixels inside the pixmap.
    const QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
    drawButtonFace(p, b, s.hover);
    // Buttons under 18 pixels high, or without a glyph, show only the caption, at up to 28 pixels.
    if (s.glyph.isEmpty() || b.height() < 18) {
        drawCaption(p, b, s.caption, Qt::white, 28);
        return;
    }
    // Icon and words side by side, centred together.
    const double side = qMin(b.height() * 0.5, 36.0);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(qMin(28.0, b.height() * 0.42)));
    const double textWidth = QFontMetricsF(f).horizontalAdvance(s.caption);
    const double gap = side * 0.35;
    const double total = qMin(b.width() - 8, side + gap + textWidth);
    const double x0 = b.center().x() - total / 2;
    drawButtonGlyph(p, QRectF(x0, b.center().y() - side / 2, side, side), s.glyph);
    // The caption box gets 4 extra pixels to cancel drawCaption's 4-pixel margin. Text measured to
    // fit is therefore not shrunk again.
    drawCaption(p, QRectF(x0 + side + gap, b.top(), total - side - gap + 4, b.height()), s.caption,
                Qt::white, f.pixelSize());
}

void paintStep(QPainter& p, const Recipe& s, const QRectF& r) {
    // The bottom edge is not inset, and the rounded rectangle reaches 8 pixels past it. Only the
    // top corners show as rounded; the rest lies outside the pixmap.
    const QRectF b = r.adjusted(1, 1, -1, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(s.hover ? QColor(Qt::white) : kBrandDark);
    p.drawRoundedRect(b.adjusted(0, 0, 0, 8), 8, 8);
    // The three step buttons share one text size: the one the longest caption fits.
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    // Each caption can only lower the size, so the result is the largest size at which all three
    // fit. Every step picture uses that size, whichever caption it shows.
    for (const char* caption : kStepCaptions) {
        while (f.pixelSize() > 7 &&
               p.fontMetrics().horizontalAdvance(QString::fromLatin1(caption)) > b.width() - 4) {
            f.setPixelSize(f.pixelSize() - 1);
            p.setFont(f);
        }
    }
    // A white face gets dark text and a dark face gets white text.
    drawCaption(p, b, s.caption, s.hover ? kBrandDark : QColor(Qt::white), f.pixelSize());
}

void paintIcon(QPainter& p, const Recipe& s, const QRectF& r) {
    const QRectF b = r.adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    // Highlighted icons use the accent colour. The menu icon is darker than the add and remove
    // icons.
    p.setBrush(s.hover ? kAccent : (s.glyph == QLatin1String("menu") ? kBrandDark : kBrand));
    p.drawRoundedRect(b, b.width() / 5, b.width() / 5);
    p.setPen(QPen(Qt::white, qMax(1.5, b.width() / 8), Qt::SolidLine, Qt::RoundCap));
    // The arms are 0.28 of the side, so a 16-pixel body gives arms of about 4.5 pixels each way
    // from the centre.
    iconMark(s.glyph)(p, b.center(), b.width() * 0.28);
}

void paintSwitch(QPainter& p, const Recipe& s, const QRectF& r) {
    const QRectF track = r.adjusted(2, 2, -2, -2);
    const bool on = s.glyph == QLatin1String("on");
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kBrand : QColor(0xBB, 0xBB, 0xBB));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 pixels smaller than the track's height and inset by 2. It sits at the right
    // end when on and at the left end when off.
    const double d = track.height() - 4;
    const double x = on ? track.right() - d - 2 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

void paintOption(QPainter& p, const Recipe& s, const QRectF& r) {
    // The ring fills the shorter side less 2. When selected, it gets an inner dot half its
    // diameter.
    const double d = qMin(r.width(), r.height()) - 2;
    const QRectF c(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    p.setPen(QPen(kBrandDark, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(c);
    if (s.glyph == QLatin1String("selected")) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBrand);
        p.drawEllipse(c.adjusted(d / 4, d / 4, -d / 4, -d / 4));
    }
}

void paintBanner(QPainter& p, const Recipe& s, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEA, 0xF4, 0xFB));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The photo icon is 0.7 of the height tall and 1.2 times that wide, inset by 0.15 of the
    // height. The caption's box starts at 1.4 times the icon's height.
    const double iconSide = r.height() * 0.7;
    drawPhotoGlyph(p, QRectF(r.height() * 0.15, r.height() * 0.15, iconSide * 1.2, iconSide),
                   kBrandDark);
    drawCaption(p, r.adjusted(iconSide * 1.4, 0, 0, 0), s.caption, kBrandDark, 22);
}

// The program's name, what it is and its version, left-aligned from x0.
void drawTitleWords(QPainter& p, const QRectF& r, double x0) {
    // Positions are fractions of the picture's height, and the text column is 0.56 of its width.
    // The last line is smaller and underlined, right-aligned in a box 2175 twips wide at the top
    // right, 4 pixels from the edge.
    const double width = r.width() * 0.56;
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.14));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(x0, r.height() * 0.28, width, r.height() * 0.2),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorvane"));
    f.setBold(false);
    f.setPixelSize(int(r.height() * 0.065));
    p.setFont(f);
    p.drawText(QRectF(x0, r.height() * 0.48, width, r.height() * 0.1),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Duplicate photo finder"));
    p.drawText(QRectF(x0, r.height() * 0.58, width, r.height() * 0.1),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 1.0"));
    f.setPixelSize(int(r.height() * 0.05));
    f.setUnderline(true);
    p.setFont(f);
    p.drawText(
        QRectF(r.width() - 2175 / kTwipsPerPixel - 4, 0, 2175 / kTwipsPerPixel, r.height() * 0.08),
        Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("quorvane.example.org"));
}

// The recipe is not used. Both title pictures get the same gradient, two overlapping photo cards
// at the left and the words starting at 0.42 of the width.
void paintTitle(QPainter& p, const Recipe&, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kBrand);
    g.setColorAt(1, kBrandDark);
    p.fillRect(r, g);
    drawPhotoGlyph(p,
                   QRectF(r.width() * 0.08, r.height() * 0.3, r.width() * 0.22, r.width() * 0.17),
                   Qt::white);
    drawPhotoGlyph(p,
                   QRectF(r.width() * 0.14, r.height() * 0.38, r.width() * 0.22, r.width() * 0.17),
                   Qt::white);
    drawTitleWords(p, r, r.width() * 0.42);
}

void paintBin(QPainter& p, const Recipe& s, const QRectF& r) {
    // Any caption other than "recycle" gives the delete look.
    const bool recycle = s.caption == QLatin1String("recycle");
    const QRectF bin(r.width() * 0.18, r.height() * 0.22, r.width() * 0.64, r.height() * 0.7);
    p.setPen(QPen(recycle ? QColor(0x2E, 0x8B, 0x57) : QColor(0xC0, 0x39, 0x2B), 3));
    p.setBrush(recycle ? QColor(0xDF, 0xF5, 0xE8) : QColor(0xFA, 0xDB, 0xD8));
    p.drawRoundedRect(bin, 6, 6);
    p.drawLine(QPointF(r.width() * 0.1, r.height() * 0.16),
               QPointF(r.width() * 0.9, r.height() * 0.16));
    p.drawLine(QPointF(r.width() * 0.4, r.height() * 0.08),
               QPointF(r.width() * 0.6, r.height() * 0.08));
    // The symbol takes the bin's outline colour and is at most half the bin's height.
    drawCaption(p, bin, recycle ? QStringLiteral("\u267B") : QStringLiteral("\u2716"),
                p.pen().color(), bin.height() * 0.5);
}

using PicturePainter = void (*)(QPainter&, const Recipe&, const QRectF&);

struct KindPainter {
    Kind kind;
    PicturePainter paint;
};

// Each Kind appears once, and paint searches this list for the recipe's kind.
constexpr KindPainter kKindPainters[] = {
    {Kind::Button, paintButton}, {Kind::Step, paintStep},     {Kind::Icon, paintIcon},
    {Kind::Switch, paintSwitch}, {Kind::Option, paintOption}, {Kind::Banner, paintBanner},
    {Kind::Title, paintTitle},   {Kind::Bin, paintBin},
};

// The painter works in logical pixels, because the pixmap carries its device pixel ratio.
void paint(QPainter& p, const Recipe& s, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const KindPainter& k : kKindPainters) {
        if (k.kind == s.kind) {
            k.paint(p, s, QRectF(QPointF(0, 0), size));
            return;
        }
    }
}

} // namespace

namespace PictureStore {

// Unknown names give a default, invalid QSize. Known names convert their twip sizes, so callers
// lay out in the same pixels the drawings use.
QSize designSize(const QString& name) {
    const auto it = recipes().constFind(name);
    if (it == recipes().constEnd())
        return {};
    return QSize(TwipsToPixels(it->widthTwips), TwipsToPixels(it->heightTwips));
}

QPixmap picture(const QString& name, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // "imgScan" at ratio 2 is keyed "imgScan@2", so each name and ratio pair is painted once.
    // Nothing removes entries, so they stay for the life of the process.
    const QString key = name + QLatin1Char('@') + QString::number(devicePixelRatio);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    const auto it = recipes().constFind(name);
    // An unknown name returns a null pixmap and is not cached, so each such call searches again.
    if (it == recipes().constEnd())
        return {};
    const QSize logical = designSize(name);
    // The pixel size is the logical size times the ratio: 100x40 at ratio 2 gives 200x80. Setting
    // the ratio makes the pixmap lay out at 100x40.
    QPixmap pm(logical * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // The transparent fill lets what lies behind show through at rounded corners and gaps.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, *it, QSizeF(logical));
    p.end();
    cache.insert(key, pm);
    return pm;
}

QStringList names() {
    // The names come in QHash's unspecified order.
    return recipes().keys();
}

} // namespace PictureStore
