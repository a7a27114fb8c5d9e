#pragma once

#include "kivcontactlistview.h"

class QKeyEvent;

// The flat list under the roster's search line: no drops, keys forwarded from the line,
// and the end of filtering once a row is activated.
class KivFilteredContactListView : public KivContactListView {
    Q_OBJECT
public:
    explicit KivFilteredContactListView(QWidget *parent = nullptr);

    // A key typed in the search line; true when the view used it.
    bool handleKeyPress(QKeyEvent *event);

signals:
    void quitFilteringMode();

public slots:
    void itemActivated(const QModelIndex &index) override;

private:
    void moveSelection(int rows, bool up);
    void selectRow(int row);
    int rowsPerPage() const;

    Qt::KeyboardModifiers modifiers_;
};
