#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

class OptionsTree;
class OptionsTreeModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QToolButton;
class QTreeView;

// Browses and edits every option of the application's option tree under its dotted name.
// Embedded it offers to open a detached copy; without a parent it is a window of its own.
class KivOptionsEditor : public QWidget {
    Q_OBJECT

public:
    explicit KivOptionsEditor(QWidget *parent = nullptr);
    ~KivOptionsEditor() override;

    // The icons come from the iconsets, which sit above the options: the detach button's
    // and the window icon of the editors it detaches.
    void setIcons(const QIcon &detachIcon, const QIcon &windowIcon);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void tv_edit(const QModelIndex &idx);
    void selectionChanged(const QModelIndex &idx_f);
    void updateWidth();
    void add();
    void edit();
    void deleteit();
    void resetit();
    void detach();
    void flatToggled(bool flat);

private:
    QString currentOption() const;
    // Asks, with Cancel as the default, before a delete or reset goes ahead.
    bool confirmed(const QString &question);

    OptionsTree *options_;
    OptionsTreeModel *model_;
    QSortFilterProxyModel *proxy_;
    QCheckBox *cb_flat;
    QLabel *lb_filter;
    QLineEdit *le_filter;
    QTreeView *tv_;
    QLabel *lb_path;
    QLabel *lb_type;
    QLabel *lb_comment;
    QPushButton *pb_edit;
    QToolButton *detachButton_ = nullptr;
    QIcon windowIcon_;
    int nameColumnWidth_ = 0;
};
