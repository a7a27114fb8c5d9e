#pragma once

#include "optionstab.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtWidgets/QTabWidget>

// The tab widget of a container page: each child page becomes a tab whose widget is
// built the first time the tab is shown.
class OptionsTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit OptionsTabWidget(QWidget *parent = nullptr);

    void addPage(OptionsTab *page);
    // The page of the current tab; null without tabs.
    OptionsTab *currentPage() const;

signals:
    void connectDataChanged(QWidget *widget);
    void noDirty(bool noDirty);

public slots:
    void updateCurrent(int index);

private:
    struct PageRecord {
        OptionsTab *page = nullptr;
        bool built = false;
    };
    QHash<QWidget *, PageRecord> records_;
};

// A page that shows child pages as tabs and forwards restore and apply to them. It owns
// its children.
class MetaOptionsTab : public OptionsTab {
    Q_OBJECT

public:
    MetaOptionsTab(QObject *parent, const QByteArray &id, const QByteArray &parentId, const QString &name,
        const QString &desc, const QString &tabIconName = QString(), const QString &iconName = QString());
    ~MetaOptionsTab() override;

    // Children must be added before the widget is built.
    void addChild(OptionsTab *tab);
    QList<OptionsTab *> children() const { return children_; }

    QWidget *widget() override;

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
    void applyOptions() override;
    void restoreOptions() override;
    void enableOtherTabs(bool enable);

private:
    OptionsTabWidget *tabWidget_ = nullptr;
    QList<OptionsTab *> children_;
};
