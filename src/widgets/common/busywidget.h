#pragma once

#include <QtWidgets/QWidget>

// Five flaps that turn over one after another while a request is under way.
class BusyWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)

public:
    explicit BusyWidget(QWidget *parent = nullptr);
    ~BusyWidget() override;

    bool isActive() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

public slots:
    void start();
    void stop();
    void setActive(bool active);
    void animate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Private;
    Private *d;
};
