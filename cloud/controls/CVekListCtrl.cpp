/*
 * Implements a row-and-column list on top of QTreeWidget, with its own header and cell painting.
 * Rows are top-level items whose column 0 holds the picture, tick and user data under private
 * roles. The delegate reads those roles, plus the selected row and menu row from the list, at
 * paint time. A left press in the tick zone posts a message to the owner, a right press on a row
 * marks it and opens the menu, and other presses go to Qt's selection, which ends in
 * selectedRowChanged. Inserting or deleting rows keeps menuRow_ on the same item.
 */
#include "CVekListCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "CVekMenu.h"
#include "platform/WinMessage.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
// Roles start above Qt::UserRole so they cannot clash with the ones Qt itself uses for text or
// alignment.
constexpr int ImageRole = Qt::UserRole + 1;
constexpr int CheckRole = Qt::UserRole + 2;
constexpr int DataRole = Qt::UserRole + 3;
constexpr int kUnticked = 26;
constexpr int kTicked = 27;

// Text inside a cell, aligned as its column: left with a 3-pixel indent, centre, or right.
void drawCellText(QPainter& p, QRect r, const QString& text, Qt::Alignment align) {
    // An alignment with no horizontal flag counts as left, both for the indent and for the
    // fallback in drawText.
    if (!(align & (Qt::AlignRight | Qt::AlignHCenter)))
        r.setLeft(r.left() + 3);
    const Qt::Alignment h = align & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignLeft);
    p.drawText(r, (h ? h : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}
}  // namespace

CVekHeaderCtrl::CVekHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setFixedHeight(Height);
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    // Lets a column be as narrow as 1 pixel; the style's default minimum would widen it.
    setMinimumSectionSize(1);
    setFont(Skin::Get().boldFont());
}

void CVekHeaderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const bool enabled = isEnabled();
    const int row = enabled ? SliceRow::Tab : SliceRow::Disabled;
    // The area right of the last column looks like a column too.
    DrawSlices(p, 0, 0, std::max(viewport()->width(), 7), row);
    p.setFont(Skin::Get().boldFont());
    p.setPen(enabled ? Palette::light : Palette::black);
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i) || sectionSize(i) <= 0)
            continue;
        // The viewport position includes horizontal scrolling, which keeps headings over their
        // columns.
        const int x = sectionViewportPosition(i);
        const int w = sectionSize(i);
        // The slices get at least 7 pixels. A 3-pixel column therefore paints 4 too many, and the
        // next column, drawn later, covers them. The text below still uses the true width.
        DrawSlices(p, x, 0, std::max(w, 7), row);
        const QVariant a =
            model() ? model()->headerData(i, orientation(), Qt::TextAlignmentRole) : QVariant();
        const QString text =
            model() ? model()->headerData(i, orientation(), Qt::DisplayRole).toString() : QString();
        drawCellText(p, QRect(x, 0, w, height()), text,
                     a.isValid() ? Qt::Alignment(a.toInt()) : Qt::AlignLeft);
    }
}

// Paints whole cells without the style, so Qt's own selection, focus and hover looks do not
// appear. Colours follow the list's state, and sizeHint fixes the row height.
class VekListDelegate : public QStyledItemDelegate {
public:
    explicit VekListDelegate(CVekListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        return {QStyledItemDelegate::sizeHint(o, i).width(), CVekListCtrl::RowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& o,
               const QModelIndex& index) const override {
        const int row = index.row();
        const bool enabled = list_->isEnabled();
        // The row under an open menu is highlighted like the selected one, so two rows can be
        // marked at once without the selection moving.
        const bool marked = row == list_->GetSelectedRow() || row == list_->GetMenuRow();
        QColor back = Palette::light;
        QColor fore = Palette::black;
        // Disabled is tested first, so a disabled list shows no marked row.
        if (!enabled) {
            fore = Palette::grey;
        } else if (marked) {
            back = Palette::dark;
            fore = Palette::accent;
        }
        p->save();
        const QRect r = o.rect;
        p->fillRect(r, back);
        p->setPen(Palette::grey);
        // drawRect paints its right and bottom lines one pixel beyond the given size; the -1 keeps
        // the border inside the cell.
        p->drawRect(r.adjusted(0, 0, -1, -1));

        const ImageList& icons = Skin::Get().list(SkinList::Icon18);
        int left = r.left();
        if (index.column() == 0) {
            if (list_->HasCheckColumn()) {
                const bool ticked = index.data(CheckRole).toBool();
                icons.draw(*p, ticked ? kTicked : kUnticked, QPoint(left + 2, r.top() + 2));
                // A picture takes 21 pixels: 2 before it, 18 for itself and 1 after. With tick and
                // icon both shown, the text area starts at 42.
                left += 21;
            }
            const QVariant image = index.data(ImageRole);
            if (image.isValid() && image.toInt() >= 0) {
                icons.draw(*p, image.toInt(), QPoint(left + 2, r.top() + 2));
                left += 21;
            }
        }
        p->setFont(Skin::Get().normalFont());
        p->setPen(fore);
        // QRect::right is the last pixel inside, hence the + 1: a 100-pixel cell at 0 has right
        // 99, and from 42 on leaves 58.
        drawCellText(*p, QRect(left, r.top(), r.right() + 1 - left, r.height()),
                     index.data(Qt::DisplayRole).toString(),
                     list_->ColumnAlignment(index.column()));
        p->restore();
    }

private:
    CVekListCtrl* list_;
};

CVekListCtrl::CVekListCtrl(int id, QWidget* parent) : QTreeWidget(parent), id_(id), owner_(parent) {
    setObjectName(QString::number(id));
    setHeader(new CVekHeaderCtrl(this));
    setItemDelegate(new VekListDelegate(this));
    setColumnCount(0);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFont(Skin::Get().normalFont());
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Palette::light);
    pal.setColor(QPalette::Window, Palette::light);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // The delegate derives the highlight from GetSelectedRow and not from the item's style state,
    // so the viewport is repainted as a whole before listeners hear of the change.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        viewport()->update();
        emit selectedRowChanged(GetSelectedRow());
    });
}

// The column count grows at the end, so headings, alignments and widths are collected, extended at
// col and written back. Inserting width 30 at 1 into 50, 80 gives 50, 30, 80. The texts of
// existing rows keep their column numbers. A col out of range is clamped, so a large one appends;
// the column used is returned.
int CVekListCtrl::InsertColumn(int col, const QString& heading, Qt::Alignment align, int width) {
    const int n = columnCount();
    col = std::clamp(col, 0, n);
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels << ColumnText(i);
    labels.insert(col, heading);
    align_.insert(align_.begin() + col, align);
    std::vector<int> widths;
    for (int i = 0; i < n; ++i)
        widths.push_back(columnWidth(i));
    widths.insert(widths.begin() + col, width);
    setColumnCount(n + 1);
    setHeaderLabels(labels);
    // Columns after the new one have shifted, so alignment and width are set again from the first
    // column on.
    for (int i = 0; i <= n; ++i) {
        headerItem()->setTextAlignment(i, align_[i]);
        setColumnWidth(i, widths[i]);
    }
    return col;
}

void CVekListCtrl::SetColumnText(int col, const QString& heading) {
    if (col < 0 || col >= columnCount())
        return;
    headerItem()->setText(col, heading);
    header()->viewport()->update();
}

QString CVekListCtrl::ColumnText(int col) const {
    return col >= 0 && col < columnCount() ? headerItem()->text(col) : QString();
}

Qt::Alignment CVekListCtrl::ColumnAlignment(int col) const {
    // align_ runs parallel to the columns; an index outside it falls back to left.
    return col >= 0 && col < static_cast<int>(align_.size()) ? align_[col] : Qt::AlignLeft;
}

int CVekListCtrl::InsertItem(int r, const QString& text, int image) {
    r = std::clamp(r, 0, GetItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, ImageRole, image);
    item->setData(0, CheckRole, false);
    // Leaving out the editable and user-checkable flags keeps Qt from handling edits or ticks;
    // ticks go through CheckRole alone.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    insertTopLevelItem(r, item);
    // Inserting at or above the menu row pushes it down: with menu row 2, an insert at 1 or 2
    // makes it 3. The value -1 never matches because r is at least 0.
    if (menuRow_ >= r)
        ++menuRow_;
    return r;
}

void CVekListCtrl::SetItemText(int r, int col, const QString& text) {
    if (auto* item = row(r); item && col >= 0 && col < columnCount())
        item->setText(col, text);
}

QString CVekListCtrl::GetItemText(int r, int col) const {
    auto* item = row(r);
    return item ? item->text(col) : QString();
}

void CVekListCtrl::SetItemImage(int r, int image) {
    if (auto* item = row(r))
        item->setData(0, ImageRole, image);
}

int CVekListCtrl::GetItemImage(int r) const {
    auto* item = row(r);
    return item ? item->data(0, ImageRole).toInt() : -1;
}

void CVekListCtrl::SetItemData(int r, const QVariant& data) {
    if (auto* item = row(r))
        item->setData(0, DataRole, data);
}

QVariant CVekListCtrl::GetItemData(int r) const {
    auto* item = row(r);
    return item ? item->data(0, DataRole) : QVariant();
}

bool CVekListCtrl::DeleteItem(int r) {
    auto* item = row(r);
    if (!item)
        return false;
    // menuRow_ is corrected before the delete, because removing a selected row can signal a
    // selection change whose handlers may look at it. With menu row 4, deleting row 1 makes it 3.
    if (menuRow_ == r) {
        menuRow_ = -1;
    } else if (menuRow_ > r) {
        --menuRow_;
    }
    delete item;
    return true;
}

void CVekListCtrl::DeleteAllItems() {
    menuRow_ = -1;
    clear();
}

void CVekListCtrl::SetCheckColumn(bool on) {
    // Ticks stay stored in the items while the column is off and show again when it returns.
    checks_ = on;
    viewport()->update();
}

void CVekListCtrl::SetCheck(int r, bool ticked) {
    if (auto* item = row(r))
        item->setData(0, CheckRole, ticked);
}

bool CVekListCtrl::GetCheck(int r) const {
    auto* item = row(r);
    return item && item->data(0, CheckRole).toBool();
}

void CVekListCtrl::SetSelectedRow(int r) {
    if (auto* item = row(r)) {
        setCurrentItem(item);
        item->setSelected(true);
    } else {
        // A row that does not exist means "select nothing"; the current item is dropped along with
        // the selection.
        clearSelection();
        setCurrentItem(nullptr);
    }
}

int CVekListCtrl::GetSelectedRow() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CVekListCtrl::SetMenuRow(int r) {
    // A row out of range becomes -1, which stands for no menu row.
    menuRow_ = r >= 0 && r < GetItemCount() ? r : -1;
    viewport()->update();
}

int CVekListCtrl::RowAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void CVekListCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int r = RowAt(pos);
    if (r >= 0 && e->button() == Qt::LeftButton && checks_) {
        // Measured from the row's left edge, not the viewport's: scrolled 40 pixels to the right,
        // rowLeft is -40 and a click at x = 5 counts as 45.
        const int rowLeft = visualRect(model()->index(r, 0)).left();
        if (pos.x() - rowLeft < CheckZone) {
            SetCheck(r, !GetCheck(r));
            viewport()->update();
            // The tick is already changed when the message is posted, so the owner can read the
            // new state with GetCheck. Returning here keeps the base class from selecting the row.
            PostMessage(owner_, WM_COMMAND, id_, r);
            return;
        }
    }
    if (r >= 0 && e->button() == Qt::RightButton) {
        // The menu row is set before the menu opens, so its commands can ask which row they
        // concern. The base class is not called, which leaves the selection alone.
        SetMenuRow(r);
        if (menu_)
            menu_->showAt(e->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void CVekListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // The row is taken before the base class runs, so it names the row under the click even if a
    // handler of Qt's own signals changes the list.
    const int r = RowAt(e->position().toPoint());
    QTreeWidget::mouseDoubleClickEvent(e);
    // Empty space is reported too (row -1): the camera list drops its selection there.
    if (e->button() == Qt::LeftButton)
        emit rowDoubleClicked(r);
}

void CVekListCtrl::changeEvent(QEvent* e) {
    // Header and cells choose their colours from isEnabled while painting, so both viewports need
    // a repaint when it changes.
    if (e->type() == QEvent::EnabledChange) {
        viewport()->update();
        header()->viewport()->update();
    }
    QTreeWidget::changeEvent(e);
}
