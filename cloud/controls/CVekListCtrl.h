#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVariant>
#include <vector>

class CVekMenu;

// Header of the skinned list: three-slice background (row 4, or 0 when disabled), bold captions
// in light (black when disabled), aligned as their columns. Height 23.
class CVekHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CVekHeaderCtrl(QWidget* parent = nullptr);

    static constexpr int Height = 23;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Report-style list with owner-drawn rows of height 21, an optional check column in the first
// cell and an optional popup menu on the right button.
// Tells its owner: a tick change posts WM_COMMAND (wParam id, lParam row); a change of the
// selected row emits selectedRowChanged (LVN_ITEMCHANGED); a left double click emits
// rowDoubleClicked with its row, or -1 below the rows.
class CVekListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    CVekListCtrl(int id, QWidget* parent);

    static constexpr int RowHeight = 21;
    // Clicks on this many pixels at the left of a row toggle its tick.
    static constexpr int CheckZone = 17;

    int id() const { return id_; }
    void setOwner(QObject* owner) { owner_ = owner; }
    QObject* owner() const { return owner_; }

    // Columns.
    int InsertColumn(int col, const QString& heading, Qt::Alignment align, int width);
    void SetColumnText(int col, const QString& heading);
    QString ColumnText(int col) const;
    void SetColumnWidth(int col, int width) { setColumnWidth(col, width); }
    Qt::Alignment ColumnAlignment(int col) const;

    // Rows. image: index into the 18 x 18 icon list, -1 for none.
    int InsertItem(int row, const QString& text, int image = -1);
    void SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    void SetItemImage(int row, int image);
    int GetItemImage(int row) const;
    void SetItemData(int row, const QVariant& data);
    QVariant GetItemData(int row) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return topLevelItemCount(); }

    // Check column.
    void SetCheckColumn(bool on);
    bool HasCheckColumn() const { return checks_; }
    void SetCheck(int row, bool ticked);
    bool GetCheck(int row) const;

    // Selected row (-1 none) and the row the popup menu was opened on (-1 none).
    void SetSelectedRow(int row);
    int GetSelectedRow() const;
    void SetMenuRow(int row);
    int GetMenuRow() const { return menuRow_; }

    void SetPopupMenu(CVekMenu* menu) { menu_ = menu; }
    CVekMenu* PopupMenu() const { return menu_; }

    // Row of a viewport point, -1 for none.
    int RowAt(const QPoint& viewportPos) const;

signals:
    void selectedRowChanged(int row);
    void rowDoubleClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class VekListDelegate;
    QTreeWidgetItem* row(int r) const { return topLevelItem(r); }

    int id_;
    QPointer<QObject> owner_;
    QPointer<CVekMenu> menu_;
    std::vector<Qt::Alignment> align_;
    bool checks_ = false;
    int menuRow_ = -1;
};
