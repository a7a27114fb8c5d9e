#pragma once

#include "iconaction.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>

class KivAccount;
class KivContactList;
class KivIcon;

// A command that works on an account. With one enabled account it acts on that one; with
// several it offers a submenu with an entry per enabled account.
class MAction : public IconActionGroup {
    Q_OBJECT

public:
    MAction(const KivIcon &icon, const QString &text, int id, KivContactList *contactList, QObject *parent);

    int id() const { return commandId_; }

    bool addTo(QWidget *widget) override;
    IconAction *copy() const override;
    void setMenu(QMenu *menu) override;
    virtual void copyFrom(MAction *source);
    using IconAction::copyFrom;

signals:
    void activated(KivAccount *account, int id);

public slots:
    void numAccountsChanged();
    void actionActivated();
    void slotActivated();

private:
    void setup(const QString &text, const KivIcon &icon, int id, KivContactList *contactList);
    QList<KivAccount *> enabledAccounts() const;

    int commandId_ = 0;
    KivContactList *contactList_ = nullptr;
};

// The push button a PopupAction puts into a toolbar: a menu, an icon that may animate and
// a label cut to the width available.
class PopupActionButton : public QPushButton {
    Q_OBJECT

public:
    explicit PopupActionButton(QWidget *parent = nullptr, const char *name = nullptr);
    ~PopupActionButton() override;

    void applyIcon(KivIcon *icon, bool showText);
    void refreshText();
    QString label() const { return label_; }
    void setLabel(const QString &label) { label_ = label; }
    bool showsText() const { return showText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void pixmapUpdated();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KivIcon *icon_ = nullptr;
    bool showText_ = true;
    QString label_;
};

// A command shown in toolbars as a wide push button with a menu, such as the main button
// and the status button.
class PopupAction : public IconAction {
    Q_OBJECT

public:
    PopupAction(const QString &label, QMenu *menu, QObject *parent, const char *name);
    ~PopupAction() override;

    void applyIcon(const KivIcon *icon, bool showText = true, bool alerting = false);
    void applyAlertIcon(const KivIcon *icon);
    void setButtonText(const QString &text);
    void setButtonSizePolicy(const QSizePolicy &policy);
    QList<PopupActionButton *> buttons() const;
    const KivIcon *shownIcon() const;

    bool addTo(QWidget *widget) override;
    IconAction *copy() const override;
    virtual void copyFrom(PopupAction *source);
    using IconAction::copyFrom;

public slots:
    void setEnabled(bool enabled);

private:
    class Private;
    Private *d;
};

// The separator entry of toolbar descriptions: a line in menus.
class SeparatorAction : public IconAction {
    Q_OBJECT

public:
    explicit SeparatorAction(QObject *parent = nullptr, const char *name = nullptr);

    IconAction *copy() const override;
};

// The stretch entry of toolbar descriptions: pushes what follows to the far end.
class SpacerAction : public IconAction {
    Q_OBJECT

public:
    explicit SpacerAction(QObject *parent = nullptr, const char *name = nullptr);

    bool addTo(QWidget *widget) override;
    IconAction *copy() const override;
};

class StretchWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};
