#pragma once

#include <QtCore/QBasicTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

class QTextDocument;

// Where a tip goes: beside the pointer, kept on the pointer's screen.
class ToolTipPosition : public QObject {
    Q_OBJECT

public:
    ToolTipPosition(const QPoint &position, const QWidget *widget);

    virtual QPoint calculateTipPosition(const QWidget *label) const;

protected:
    QPoint position;
    QPointer<const QWidget> widget;
};

// The tip window: rich text with inline icons, gone on any input or after its time.
class KivTipLabel : public QFrame {
    Q_OBJECT

public:
    explicit KivTipLabel(QWidget *parent = nullptr);
    ~KivTipLabel() override;

    static KivTipLabel *instance();

    virtual void init(const QString &text);
    virtual void initUi();
    virtual void startExpireTimer();

    void hideTip();
    // A tip hidden and not yet gone shows again, for a full time.
    void showAgain();
    void setText(const QString &text);
    QString theText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject *object, QEvent *event) override;

    // How long a tip stays; ten seconds unless a test shortens it.
    static void setExpireInterval(int milliseconds);

protected:
    void timerEvent(QTimerEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QBasicTimer expireTimer;
    QBasicTimer deleteTimer;
    QTextDocument *doc = nullptr;
    QString text;
    int margin = 5;
    bool enableColoring = true;
};

// The program's tooltips, shown instead of the toolkit's; one per process.
class KivToolTip : public QObject {
    Q_OBJECT

public:
    static KivToolTip *instance();

    static void install(QWidget *widget);
    static void showText(const QPoint &position, const QString &text, QWidget *widget = nullptr);

    virtual ToolTipPosition *createTipPosition(const QPoint &position, const QWidget *widget);
    virtual KivTipLabel *createTipLabel(const QString &text, QWidget *parent);
    virtual bool sameTip(const KivTipLabel *label, const QString &text) const;
    virtual void updateTipLabel(KivTipLabel *label, const QString &text);

private:
    explicit KivToolTip(QObject *parent);
    void doShowText(const QPoint &position, const QString &text, QWidget *widget);
    static void scrollIn(KivTipLabel *label);
};

// Sends the tooltip requests of registered widgets to the program's tooltips.
class KivToolTipHandler : public QObject {
    Q_OBJECT

public:
    explicit KivToolTipHandler(QObject *parent);

    static KivToolTipHandler *handler();
    void registerWidget(QWidget *widget);
    bool eventFilter(QObject *object, QEvent *event) override;

public slots:
    void widgetDestroyed(QObject *object);

private:
    QHash<QObject *, bool> widgets;
};
