#pragma once

#include <QtGui/QAction>
#include <QtGui/QKeySequence>

class KivIcon;
class QMenu;
class QToolButton;

// An action that shows a named icon, follows its changes and keeps the tool buttons
// registered with it in step with its own state.
class IconAction : public QAction {
    Q_OBJECT

public:
    IconAction(const QString &statusTip, const QString &iconName, const QString &text,
        const QList<QKeySequence> &shortcuts, QObject *parent, const QString &objectName, bool checkable = false);
    IconAction(const QString &statusTip, const QString &iconName, const QString &text, const QKeySequence &shortcut,
        QObject *parent, const QString &objectName, bool checkable = false);
    IconAction(const QString &statusTip, const QString &text, const QList<QKeySequence> &shortcuts, QObject *parent,
        const QString &objectName, bool checkable = false);
    IconAction(const QString &statusTip, const QString &text, const QKeySequence &shortcut, QObject *parent,
        const QString &objectName, bool checkable = false);
    IconAction(const QString &text, QObject *parent, const QString &iconName);
    IconAction(QObject *parent, const QString &objectName);
    ~IconAction() override;

    virtual bool addTo(QWidget *widget);
    virtual IconAction *copy() const;
    virtual void copyFrom(IconAction *source);
    virtual void setMenu(QMenu *menu);
    virtual void prepareToolButton(QToolButton *button);

    // Takes the button over: it mirrors the action's state from now on and goes with it.
    void addToolButton(QToolButton *button);
    QList<QToolButton *> toolButtons() const;

    void setKivIcon(const KivIcon *icon);
    void setKivIcon(const QString &name);
    const KivIcon *kivIcon() const;

    void setIcon(const QIcon &icon);
    void setVisible(bool visible);
    void setParent(QObject *parent);

public slots:
    void setEnabled(bool enabled);
    void setChecked(bool checked);
    void setText(const QString &text);

private slots:
    void toolButtonToggled(bool checked);

public:
    class Private;

private:
    void init(const QString &statusTip, const QString &objectName, const QKeySequence &shortcut, bool checkable);

    Private *d;
};

// An action whose child actions make up a drop-down menu on tool bars and appear inline
// in menus.
class IconActionGroup : public IconAction {
    Q_OBJECT

public:
    IconActionGroup(QObject *parent, const char *name = nullptr, bool exclusive = false);
    ~IconActionGroup() override;

    QMenu *popup() const;
    void addSeparator();
    void setExclusive(bool exclusive);
    void setUsesDropDown(bool usesDropDown);

    bool addTo(QWidget *widget) override;
    IconAction *copy() const override;
    void prepareToolButton(QToolButton *button) override;

protected:
    void childEvent(QChildEvent *event) override;

public:
    class Private;

private:
    Private *d;
};
