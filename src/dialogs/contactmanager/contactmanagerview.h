#pragma once

#include <QtWidgets/QTableView>

// The Contacts Manager's table: the selected rows are ticked, unticked or inverted from
// its context menu or with Space (Shift unticks, Control inverts).
class ContactManagerView : public QTableView {
    Q_OBJECT
public:
    explicit ContactManagerView(QWidget *parent = nullptr);

    // Sizes the columns to the model the view was given and starts in model order.
    void prepareHeaders();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setSelectedChecks(int value);
};
