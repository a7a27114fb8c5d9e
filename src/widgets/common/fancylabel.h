#pragma once

#include <QtWidgets/QFrame>

class KivIcon;

// The gradient panel behind a fancy label.
class MyFancyFrame : public QFrame {
    Q_OBJECT

public:
    MyFancyFrame(QWidget *parent, const QColor *from, const QColor *to);

    QPixmap background() const { return background_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const QColor *from_;
    const QColor *to_;
    QPixmap background_;
};

// A header strip: a bold title and a smaller help line over a horizontal gradient, with
// an icon at the right.
class FancyLabel : public QWidget {
    Q_OBJECT

public:
    enum Shape {
        NoFrame = 0,
        Box = 1,
        Panel = 2,
        WinPanel = 3,
        StyledPanel = 6,
        PopupPanel = 7,
        MenuBarPanel = 8,
        ToolBarPanel = 9,
        LineEditPanel = 10,
        TabWidgetPanel = 11,
        GroupBoxPanel = 12,
        MShape = 15
    };
    Q_ENUM(Shape)
    enum Shadow { Plain = 16, Raised = 32, Sunken = 48, MShadow = 240 };
    Q_ENUM(Shadow)

    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString help READ help WRITE setHelp)
    Q_PROPERTY(QColor colorFrom READ colorFrom WRITE setColorFrom)
    Q_PROPERTY(QColor colorTo READ colorTo WRITE setColorTo)
    Q_PROPERTY(QColor colorFont READ colorFont WRITE setColorFont)
    Q_PROPERTY(QString kivIconName READ kivIconName WRITE setKivIconName)
    Q_PROPERTY(Shape frameShape READ frameShape WRITE setFrameShape)
    Q_PROPERTY(Shadow frameShadow READ frameShadow WRITE setFrameShadow)
    Q_PROPERTY(int lineWidth READ lineWidth WRITE setLineWidth)
    Q_PROPERTY(int midLineWidth READ midLineWidth WRITE setMidLineWidth)

    explicit FancyLabel(QWidget *parent = nullptr);
    ~FancyLabel() override;

    QPixmap pixmap() const;
    void setPixmap(const QPixmap &pixmap);
    QString text() const;
    void setText(const QString &text);
    QString help() const;
    void setHelp(const QString &help);
    QColor colorFrom() const;
    void setColorFrom(const QColor &color);
    QColor colorTo() const;
    void setColorTo(const QColor &color);
    QColor colorFont() const;
    void setColorFont(const QColor &color);
    QString kivIconName() const;
    void setKivIconName(const QString &name);
    void setKivIcon(const KivIcon *icon);
    Shape frameShape() const;
    void setFrameShape(Shape shape);
    Shadow frameShadow() const;
    void setFrameShadow(Shadow shadow);
    int lineWidth() const;
    void setLineWidth(int width);
    int midLineWidth() const;
    void setMidLineWidth(int width);
    void setScaledContents(int width, int height);

    static void setSmallFontSize(int size);

    // The inner parts, for tests and style sheets.
    MyFancyFrame *frame() const;
    QWidget *textLabel() const;
    QWidget *helpLabel() const;

    class Private;

private:
    void refreshGradient();

    Private *d;
};
