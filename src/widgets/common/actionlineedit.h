#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

class QAction;

// A button inside an ActionLineEdit that stands for one of its actions.
class ActionLineEditButton : public QAbstractButton {
    Q_OBJECT

public:
    ActionLineEditButton(QAction *action, QWidget *parent);

    QAction *action() const;
    void setPopup(QWidget *popup);
    QSize sizeHint() const override;

public slots:
    void updateFromAction();
    void showPopup();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconExtent() const;
    QIcon::Mode iconMode() const;

    QAction *buttonAction;
    QWidget *popup = nullptr;
    QMetaObject::Connection popupConnection;
};

// A line edit showing its actions as small buttons inside its right end.
class ActionLineEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(Qt::ToolButtonStyle toolButtonStyle MEMBER toolButtonStyle)

public:
    explicit ActionLineEdit(QWidget *parent = nullptr);

    ActionLineEditButton *widgetForAction(QAction *action) const;

    Qt::ToolButtonStyle toolButtonStyle = Qt::ToolButtonIconOnly;

protected:
    void actionEvent(QActionEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
