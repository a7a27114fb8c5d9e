#pragma once

#include <QtWidgets/QLineEdit>

class EventDlg;

// The recipient field: completion while typing and JIDs dropped onto it.
class ELineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ELineEdit(EventDlg *parent);

    // A dropped JID joins the address list; any other text replaces it.
    void takeDroppedText(const QString &text);

signals:
    void changeResource(const QString &resource);
    void tryComplete();

public slots:
    void resourceMenuActivated(QAction *action);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    EventDlg *dialog_;
};
