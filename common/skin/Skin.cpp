/*
 * Renders the interface artwork in memory from icon sources and a text manifest, then hands it out
 * through one shared object. Skin::Init reads the manifest row by row into image lists and named
 * art, then draws the pictures built in code: the wait frames, slices, backdrop, titles, cursors
 * and application icon. The helpers in the unnamed namespace draw single pieces at a given pixel
 * ratio, and ImageList holds the results by index. Until Init has succeeded, the lookups return
 * empty lists, null pixmaps or the arrow cursor, so DrawSlices then paints nothing. A failure at
 * any step empties the skin again and keeps the reason.
 */
#include "Skin.h"

#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QWidget>
#include <QtDebug>
#include <cmath>
#include <optional>
#include <tuple>

#include "IconSource.h"
#include "Palette.h"

// Names match exactly, case included. An unknown name gives an invalid QColor, which Init uses to
// tell a bad colour word from a good one.
QColor Palette::byName(const QString& name) {
    static const std::pair<const char*, const QColor*> names[] = {
        {"light", &light}, {"accent", &accent}, {"dark", &dark},   {"menu", &menu},
        {"grey", &grey},   {"mid", &mid},       {"black", &black}, {"buffer", &buffer},
    };
    for (const auto& [n, c] : names) {
        if (name == QLatin1String(n))
            return *c;
    }
    return {};
}

QImage SkinImage(QSize logicalSize, qreal dpr, QImage::Format format) {
    // The small allowance keeps 23 x 1.1 at 26 pixels where rounding error would make it 27.
    auto pixels = [dpr](int n) { return static_cast<int>(std::ceil(n * dpr - 1e-6)); };
    // QImage leaves these pixels uninitialised, so a caller has to fill them before drawing, as
    // blank() does. At ratio 1.5 a 7 x 23 size becomes 11 x 35 pixels (10.5 and 34.5 rounded up).
    QImage img(pixels(logicalSize.width()), pixels(logicalSize.height()), format);
    img.setDevicePixelRatio(dpr);
    return img;
}

QImage CopyLogical(const QImage& image, const QRect& logical) {
    const qreal dpr = image.devicePixelRatio();
    // Rounds outwards, so a fractional edge keeps its whole pixel. At ratio 1.5, x = 1 with width
    // 3 spans 1.5 to 6, and pixels 1 to 5 are copied.
    const QRect pixels = QRectF(logical.x() * dpr, logical.y() * dpr, logical.width() * dpr,
                                logical.height() * dpr)
                             .toAlignedRect();
    QImage piece = image.copy(pixels);
    piece.setDevicePixelRatio(dpr);
    return piece;
}

void ImageList::draw(QPainter& p, int index, QPoint at) const {
    if (index < 0 || index >= count())
        return;
    p.drawImage(at, images_[index]);
}

// Returns a shared null image for a bad index, so callers need no check of their own. The
// reference points into the vector and may dangle once set() grows it.
const QImage& ImageList::image(int index) const {
    static const QImage none;
    if (index < 0 || index >= count())
        return none;
    return images_[index];
}

void ImageList::set(int index, QImage image) {
    if (index < 0)
        return;
    // Slots skipped by the growth hold null images: setting index 5 in an empty list makes count()
    // 6 with slots 0 to 4 blank. Pictures can therefore arrive in any order.
    if (index >= count())
        images_.resize(index + 1);
    images_[index] = std::move(image);
}

namespace {

// An invalid colour means transparent, which is how a manifest background of "none" arrives here.
// The image has its ratio set, so painters on it work in logical units.
QImage blank(QSize size, const QColor& background, qreal dpr) {
    QImage img = SkinImage(size, dpr);
    img.fill(background.isValid() ? background : QColor(Qt::transparent));
    return img;
}

struct ListDef {
    SkinList id;
    const char* name;
};
// The lists a manifest may fill. Slice and Wait80 are left out because Init draws them itself, so
// a manifest row naming them is rejected.
constexpr ListDef kListNames[] = {
    {SkinList::Img23, "img23"},   {SkinList::Btn18, "btn18"},     {SkinList::Img23b, "img23b"},
    {SkinList::Icon18, "icon18"}, {SkinList::Title12, "title12"}, {SkinList::Tool18, "tool18"},
};

std::optional<SkinList> listByName(const QString& name) {
    for (const auto& d : kListNames) {
        if (name == QLatin1String(d.name))
            return d.id;
    }
    return std::nullopt;
}

// Slice rows: top and bottom of the fill gradient, then the rim colour.
struct SliceLook {
    QColor top, bottom, rim;
};

// Slice part (0 left, 1 middle, 2 right) of one rounded 21 x 23 bar; corners show black. Each
// part is drawn on its own, as the bar moved left under it, so the cut falls on whole pixels at
// any ratio.
QImage slicePart(const SliceLook& look, int part, qreal dpr) {
    QImage slice = blank(QSize(7, 23), Palette::black, dpr);
    QPainter p(&slice);
    // The middle slice repeats, so it comes from the bar's flat centre.
    p.translate(-7 * part, 0);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 23);
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    p.setBrush(g);
    p.setPen(QPen(look.rim, 1));
    // The half-unit inset puts the 1-wide pen exactly inside the 21 x 23 area. The radius of 3 is
    // less than the slice width of 7, so the curves stay in the outer slices and the middle one
    // can repeat.
    p.drawRoundedRect(QRectF(0.5, 0.5, 20, 22), 3, 3);
    p.end();
    return slice;
}

void makeSlices(ImageList& list, qreal dpr) {
    // The order is a contract with the SliceRow constants: DrawSlices turns a row number straight
    // into an index. Moving a line here changes which state gets which look.
    const SliceLook looks[] = {
        {Palette::buffer, Palette::black, Palette::buffer},  // 0 disabled
        {Palette::mid, Palette::menu, Palette::mid},         // 1 normal
        {Palette::accent, Palette::mid, Palette::accent},    // 2 hover
        {Palette::dark, Palette::black, Palette::mid},       // 3 pressed or toggled
        {Palette::menu, Palette::dark, Palette::menu},       // 4 tab normal, header
        {Palette::mid, Palette::menu, Palette::mid},         // 5 tab hover
    };
    int row = 0;
    for (const auto& look : looks) {
        // Three consecutive slots per look, so hover (row 2) fills 6, 7 and 8.
        for (int part = 0; part < 3; ++part)
            list.set(row * 3 + part, slicePart(look, part, dpr));
        ++row;
    }
}

// A pixel pattern: at other ratios Qt repeats its pixels, which is the look it has (drawn finer it
// would turn into thin lines).
QBrush makePattern() {
    QImage tile = blank(QSize(8, 8), Palette::black, 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Gives diagonal lines four pixels apart: x = 0 and 4 in row 0, x = 3 and 7 in row 1.
            // As 8 is a multiple of 4, the lines meet across tile edges.
            if ((x + y) % 4 == 0)
                tile.setPixelColor(x, y, Palette::dark);
        }
    }
    return QBrush(tile);
}

// The size is set in pixels rather than points, so text keeps its fit inside the fixed-size
// pictures whatever the screen's DPI setting.
QFont skinFont(int weight) {
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(13);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

const char* const kProductName = "Tamsorin Cloud";

// The application icon: the logo (an icon and its colour) on an accent tile.
bool drawAppIcon(QPainter& p, IconSource& icons, const std::pair<QString, QColor>& logo,
                 qreal size) {
    // The painter may belong to a caller of paintAppIcon, so its brush, pen and hints are put back
    // before returning, also when the icon fails to render.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, Palette::accent);
    g.setColorAt(1, Palette::mid);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    // A margin of one eighth on each side: at size 16 the tile's corner radius is 3.2 and the logo
    // gets the 12 x 12 square from (2, 2).
    const qreal m = size / 8.0;
    const bool drawn =
        icons.render(p, logo.first, logo.second, QRectF(m, m, size - 2 * m, size - 2 * m));
    p.restore();
    return drawn;
}

}  // namespace

Skin& Skin::Get() {
    static Skin skin;
    return skin;
}

// The fonts are set here as well as in Init, so they are usable before the artwork is loaded.
Skin::Skin() : bold_(skinFont(700)), normal_(skinFont(400)) {}

// Leaves error_, dpr_ and the fonts alone. Init's failure path relies on this, since it stores the
// message before clearing.
void Skin::clear() {
    ready_ = false;
    lists_.clear();
    bitmaps_.clear();
    cursors_.clear();
    appIcon_ = QIcon();
    pattern_ = QBrush();
}

// The reference stays good until the next clear(), so it must not be kept across another Init.
const ImageList& Skin::list(SkinList id) const {
    static const ImageList empty;
    auto it = lists_.find(id);
    return it == lists_.end() ? empty : it->second;
}

const QPixmap& Skin::bitmap(int resourceId) const {
    static const QPixmap none;
    auto it = bitmaps_.find(resourceId);
    return it == bitmaps_.end() ? none : it->second;
}

QCursor Skin::cursor(int resourceId) const {
    auto it = cursors_.find(resourceId);
    return it == cursors_.end() ? QCursor(Qt::ArrowCursor) : it->second;
}

// Works in stages: reset, parse the manifest, check the named art, draw the built-in pictures,
// then mark the skin ready. Each error leaves through fail(), so a half-filled skin is never left
// behind.
bool Skin::Init(const QString& programFolder, qreal dpr) {
    clear();
    if (dpr <= 0) {
        // The largest ratio of the screens: pictures drawn for it only shrink on the others.
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // Without a GUI application object the cast gives null and the ratio falls back to 1.
        dpr = app ? app->devicePixelRatio() : 1;
    }
    dpr_ = dpr;
    bold_ = skinFont(700);
    normal_ = skinFont(400);
    const QString skinDir = programFolder + QLatin1String("/skin");
    IconSource icons(skinDir + QLatin1String("/icons"));
    auto fail = [this](const QString& why) {
        error_ = why;
        qWarning("Skin::Init: %s", qPrintable(why));
        clear();
        return false;
    };

    QFile manifest(skinDir + QLatin1String("/manifest.txt"));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return fail(QStringLiteral("missing skin manifest %1").arg(manifest.fileName()));
    }

    // These two maps live just for this call: backgrounds serves later picture rows, art serves
    // the drawing after the loop.
    std::map<SkinList, QColor> backgrounds;
    std::map<QString, std::pair<QString, QColor>> art;
    // Blank and comment lines are counted too, so the number in an error matches a text editor's.
    int lineNo = 0;
    while (!manifest.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The line is trimmed and not empty, so there is at least one word and t[0] is valid.
        // Other words need a size check first.
        const QStringList t =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        auto bad = [&] {
            return fail(QStringLiteral("%1 line %2: cannot read \"%3\"")
                            .arg(manifest.fileName())
                            .arg(lineNo)
                            .arg(line));
        };

        // Form: list name width height background, as in "list btn18 18 18 none". With a wrong
        // word count the fields are not touched and the checks below reject the row.
        if (t[0] == QLatin1String("list")) {
            auto id = t.size() == 5 ? listByName(t[1]) : std::nullopt;
            bool okW = false, okH = false;
            const int w = t.size() == 5 ? t[2].toInt(&okW) : 0;
            const int h = t.size() == 5 ? t[3].toInt(&okH) : 0;
            if (!id || !okW || !okH || w <= 0 || h <= 0)
                return bad();
            const QColor bg = Palette::byName(t[4]);
            // An invalid colour is accepted for the word "none" alone; a misspelt name stops the
            // load instead of turning transparent.
            if (!bg.isValid() && t[4] != QLatin1String("none"))
                return bad();
            // A second row for the same list starts it afresh and drops pictures placed so far.
            lists_[*id] = ImageList(QSize(w, h));
            backgrounds[*id] = bg;
            continue;
        }
        if (t[0] == QLatin1String("art")) {
            if (t.size() != 4 || !Palette::byName(t[3]).isValid())
                return bad();
            // Form: art name icon colour. A later row with the same name replaces the earlier one.
            art[t[1]] = {t[2], Palette::byName(t[3])};
            continue;
        }

        auto id = listByName(t[0]);
        // Picture rows have the form: list index kind icon, then optional words. The list must
        // have been declared on an earlier line, because its size and background are needed now.
        if (!id || !lists_.count(*id) || t.size() < 4)
            return bad();
        bool okIndex = false;
        const int index = t[1].toInt(&okIndex);
        if (!okIndex || index < 0)
            return bad();
        ImageList& list = lists_[*id];
        const QColor bg = backgrounds[*id];
        const QRectF target(QPointF(0, 0), list.size());

        // (icon, colour) for each picture the row makes, in slot order.
        std::vector<std::pair<QString, QColor>> pictures;
        const QString& kind = t[2];
        if (kind == QLatin1String("button") && t.size() == 4) {
            // One icon in three colours for three neighbouring slots: a button row at index 6
            // fills 6, 7 and 8.
            pictures = {{t[3], Palette::mid}, {t[3], Palette::light}, {t[3], Palette::accent}};
        } else if (kind == QLatin1String("pair") && (t.size() == 4 || t.size() == 5)) {
            // A fifth word names a different icon for the second slot; without it, value() falls
            // back to the first icon, and just the colour changes.
            pictures = {{t[3], Palette::grey}, {t.value(4, t[3]), Palette::accent}};
        } else if (kind == QLatin1String("one") && t.size() == 5 &&
                   Palette::byName(t[4]).isValid()) {
            pictures = {{t[3], Palette::byName(t[4])}};
        } else {
            return bad();
        }
        for (size_t i = 0; i < pictures.size(); ++i) {
            QImage img = blank(list.size(), bg, dpr);
            // The painter is declared after its image, so on an early return it is destroyed first
            // and never outlives what it paints on.
            QPainter p(&img);
            if (!icons.render(p, pictures[i].first, pictures[i].second, target)) {
                return fail(icons.error);
            }
            // Painting has to end before the image is moved into the list.
            p.end();
            list.set(index + static_cast<int>(i), std::move(img));
        }
    }

    // Checked before any of this art is drawn, since the art[...] lookups below would silently
    // insert an empty entry for a missing name.
    for (const char* needed : {"spinner", "background", "logo", "logo-alt", "cursor-column",
                               "cursor-rows", "app-icon"}) {
        if (!art.count(QLatin1String(needed))) {
            return fail(QStringLiteral("skin manifest names no \"%1\" art").arg(needed));
        }
    }
    // Draws named art in its manifest colour unless a colour is passed, as the cursor outline does
    // with black.
    auto artRender = [&](QPainter& p, const char* name, const QRectF& rect, qreal degrees = 0,
                         std::optional<QColor> colour = std::nullopt) {
        const auto& [icon, c] = art[QLatin1String(name)];
        return icons.render(p, icon, colour.value_or(c), rect, degrees);
    };

    // Waiting animation: the spinner turned a twelfth further in each frame, "WAIT" inside.
    ImageList wait(QSize(80, 80));
    // Twelve steps of 30 degrees make a full turn, so the last frame (330) leads back into the
    // first without a jump. The text is drawn upright in each frame.
    for (int frame = 0; frame < 12; ++frame) {
        QImage img = blank(wait.size(), Palette::black, dpr);
        QPainter p(&img);
        if (!artRender(p, "spinner", QRectF(4, 4, 72, 72), frame * 30.0))
            return fail(icons.error);
        QFont f = bold_;
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Palette::light);
        p.drawText(QRect(QPoint(0, 0), wait.size()), Qt::AlignCenter, QStringLiteral("WAIT"));
        p.end();
        wait.set(frame, std::move(img));
    }
    lists_[SkinList::Wait80] = std::move(wait);

    ImageList slices(QSize(7, 23));
    makeSlices(slices, dpr);
    lists_[SkinList::Slice] = std::move(slices);
    pattern_ = makePattern();

    // Background of the main view: a dark gradient, a faint car and the product name.
    {
        const QSize size(1008, 593);
        QImage img = blank(size, Palette::black, dpr);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 593);
        g.setColorAt(0, Palette::black);
        g.setColorAt(1, Palette::dark);
        p.fillRect(QRect(QPoint(0, 0), size), g);
        // The car goes on its own layer first so its overlapping strokes fade as one.
        QImage car = blank(QSize(480, 480), QColor(), dpr);
        QPainter cp(&car);
        if (!artRender(cp, "background", QRectF(0, 0, 480, 480)))
            return fail(icons.error);
        cp.end();
        p.setOpacity(0.08);
        p.drawImage(430, 60, car);
        // Opacity stays on the painter, so it is set again here; otherwise the product name would
        // be as faint as the car.
        p.setOpacity(0.35);
        QFont f = bold_;
        f.setPixelSize(44);
        p.setFont(f);
        p.setPen(Palette::light);
        p.drawText(QRect(60, 440, 900, 80), Qt::AlignLeft | Qt::AlignVCenter,
                   QLatin1String(kProductName));
        p.end();
        bitmaps_[SkinRes::BackgroundBitmap] = QPixmap::fromImage(img);
    }

    // Title bitmaps: logo and product name on the title bar's black.
    for (auto [id, logo, textColour] :
         {std::tuple{SkinRes::TitleBitmap, "logo", Palette::light},
          std::tuple{SkinRes::TitleBitmapAlt, "logo-alt", Palette::accent}}) {
        QImage img = blank(QSize(320, 63), Palette::black, dpr);
        QPainter p(&img);
        if (!artRender(p, logo, QRectF(14, 13, 36, 36)))
            return fail(icons.error);
        QFont f = bold_;
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(textColour);
        p.drawText(QRect(60, 0, 260, 63), Qt::AlignLeft | Qt::AlignVCenter,
                   QLatin1String(kProductName));
        p.end();
        bitmaps_[id] = QPixmap::fromImage(img);
    }

    // Splitter cursors: the arrows in light with a black outline, hot spot in the middle. The hot
    // spot is logical, like the pixmap's size once its ratio is set.
    for (auto [id, name] : {std::pair{SkinRes::ColumnCursor, "cursor-column"},
                            std::pair{SkinRes::RowsCursor, "cursor-rows"}}) {
        QImage img = blank(QSize(32, 32), QColor(), dpr);
        QPainter p(&img);
        // Four black copies, each shifted by one unit, show around the coloured copy drawn last as
        // a one-unit outline. They reach from 3 to 29, inside the 32 x 32 picture.
        for (QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
            if (!artRender(p, name, QRectF(QPointF(4, 4) + d, QSizeF(24, 24)), 0, Palette::black)) {
                return fail(icons.error);
            }
        }
        artRender(p, name, QRectF(4, 4, 24, 24));
        p.end();
        cursors_[id] = QCursor(QPixmap::fromImage(img), 16, 16);
    }

    // Application icon: the logo on an accent tile, at the sizes desktops ask for and their
    // doubles (QIcon picks by pixels, logical size x ratio).
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256, 512}) {
        // Ratio 1 on purpose: these sizes are already pixel counts and don't depend on dpr.
        QImage img = blank(QSize(size, size), QColor(), 1);
        QPainter p(&img);
        if (!drawAppIcon(p, icons, art[QStringLiteral("app-icon")], size)) {
            return fail(icons.error);
        }
        p.end();
        appIcon_.addPixmap(QPixmap::fromImage(img));
    }

    // The art map ends with this call, so the icon's name, colour and folder are kept for
    // paintAppIcon to draw it later at other sizes.
    std::tie(appIconArt_, appIconColour_) = art[QStringLiteral("app-icon")];
    iconFolder_ = skinDir + QLatin1String("/icons");
    error_.clear();
    // Set last, once nothing can fail any more, so isReady() is true just for a complete skin.
    ready_ = true;
    return true;
}

bool Skin::paintAppIcon(QPainter& p, qreal size) const {
    if (!ready_)
        return false;
    // Opens the icon folder anew on each call, so the artwork must still be on disk after Init.
    IconSource icons(iconFolder_);
    return drawAppIcon(p, icons, {appIconArt_, appIconColour_}, size);
}

void DrawSlices(QPainter& p, int x, int y, int w, int stateRow) {
    const ImageList& list = Skin::Get().list(SkinList::Slice);
    const int first = stateRow * 3;
    list.draw(p, first, QPoint(x, y));
    // Counts enough middles to run under the right end. With w = 100 there are 13, covering x + 7
    // to x + 98, while the right slice starts at x + 93. That slice must be drawn last to cover
    // the overlap.
    const int middles = (w - 7) / 7;
    for (int i = 0; i < middles; ++i)
        list.draw(p, first + 1, QPoint(x + 7 + 7 * i, y));
    list.draw(p, first + 2, QPoint(x + w - 7, y));
}

void SetBackground(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    // palette() gives a constant reference, so the change is made on a copy and set back; the
    // other colour roles keep their values.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}
