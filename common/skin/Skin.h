#pragma once

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <map>
#include <vector>

class QPainter;

// The image lists of the skin, by the bitmap they stand for.
enum class SkinList {
    Img23,    // 23 x 23, bitmap 209 (map full-screen button)
    Slice,    // 7 x 23, bitmap 208 (three-slice background rows)
    Btn18,    // 18 x 18, bitmap 211 (image buttons)
    Img23b,   // 23 x 23, bitmap 214 (file filters, home button)
    Icon18,   // 18 x 18, bitmap 212 (icons and check marks)
    Wait80,   // 80 x 80, bitmap 215 (12-frame waiting animation)
    Title12,  // 12 x 12, bitmap 206 (title bar buttons)
    Tool18,   // 18 x 18 cut of bitmap 209 (toolbar buttons)
};

// Resource numbers of the single pictures and cursors.
namespace SkinRes {
constexpr int PatternBitmap = 207;
constexpr int TitleBitmap = 205;
constexpr int TitleBitmapAlt = 216;
constexpr int BackgroundBitmap = 213;  // 1008 x 593
constexpr int ColumnCursor = 15490;    // west/east
constexpr int RowsCursor = 15491;      // north/south
constexpr int AppIcon = 128;
}  // namespace SkinRes

// An empty picture of a logical size drawn at a device pixel ratio: size x ratio pixels, rounded
// up so a fractional ratio cuts nothing off, and the ratio set so painters and layouts see the
// logical size.
QImage SkinImage(QSize logicalSize, qreal dpr,
                 QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// The part of a picture under a rectangle given in its logical coordinates (QImage::copy takes
// device pixels); the piece keeps the picture's ratio.
QImage CopyLogical(const QImage& image, const QRect& logical);

// Pictures of equal size, drawn by index.
class ImageList {
public:
    ImageList() = default;
    explicit ImageList(QSize size) : size_(size) {}

    // Logical size; the pictures hold size x the skin's ratio pixels.
    QSize size() const { return size_; }
    int count() const { return static_cast<int>(images_.size()); }
    // An index outside the list draws nothing.
    void draw(QPainter& p, int index, QPoint at) const;
    const QImage& image(int index) const;

    void set(int index, QImage image);

private:
    QSize size_;
    std::vector<QImage> images_;
};

// The shared fonts, brush, image lists, bitmaps and cursors, made once at start-up from the
// artwork in <program folder>/skin/.
class Skin {
public:
    static Skin& Get();

    // Renders every picture at the device pixel ratio dpr, or at the application's when dpr is
    // 0. False (and lastError() says why) when the manifest or an icon it names is missing or
    // unreadable; the skin is then left empty.
    bool Init(const QString& programFolder, qreal dpr = 0);
    bool isReady() const { return ready_; }
    qreal devicePixelRatio() const { return dpr_; }
    const QString& lastError() const { return error_; }

    const QFont& boldFont() const { return bold_; }
    const QFont& normalFont() const { return normal_; }
    const QBrush& patternBrush() const { return pattern_; }
    const ImageList& list(SkinList id) const;
    // 205, 216 (title) and 213 (background); a null pixmap for other numbers. Drawn at the
    // skin's ratio: use deviceIndependentSize() for their logical size.
    const QPixmap& bitmap(int resourceId) const;
    // 15490 and 15491; the arrow for other numbers.
    QCursor cursor(int resourceId) const;
    QIcon appIcon() const { return appIcon_; }
    // Paints the application icon into the square (0, 0, size, size) of p as the window icon is
    // drawn; the desktop's icon files are made with it. False when the skin isn't ready.
    bool paintAppIcon(QPainter& p, qreal size) const;

private:
    Skin();
    void clear();

    bool ready_ = false;
    qreal dpr_ = 1;
    QString error_;
    QFont bold_;
    QFont normal_;
    QBrush pattern_;
    std::map<SkinList, ImageList> lists_;
    std::map<int, QPixmap> bitmaps_;
    std::map<int, QCursor> cursors_;
    QIcon appIcon_;
    QString iconFolder_;
    QString appIconArt_;  // icon and colour of the manifest's "app-icon"
    QColor appIconColour_;
};

// Three-slice background of width w at (x, y) for state row s of the slice list: image 3s at x,
// image 3s + 1 every 7 pixels from x + 7 for (w - 7) / 7 slices, image 3s + 2 at x + w - 7.
void DrawSlices(QPainter& p, int x, int y, int w, int stateRow);

// State rows of the slice list.
namespace SliceRow {
constexpr int Disabled = 0;
constexpr int Normal = 1;
constexpr int Hover = 2;
constexpr int Pressed = 3;
constexpr int Tab = 4;  // tab normal, list header
constexpr int TabHover = 5;
}  // namespace SliceRow

class QWidget;
// Fills a pane or window with one palette colour behind its children.
void SetBackground(QWidget* w, const QColor& colour);
