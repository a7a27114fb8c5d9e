#pragma once

#include "iconset.h"
#include "optionstab.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <optional>

class IconsetLoadThread;
class IconsetSelect;
class QThread;
class QTimer;
class QProgressBar;

// What every iconset page shares: the load of one kind folder on a worker thread, its
// progress, the events it posts back and the details window.
class OptionsTabIconsetBase : public OptionsTab {
    Q_OBJECT

public:
    OptionsTabIconsetBase(
        QObject *parent, const QByteArray &id, const QString &name, const QString &desc, const QString &subdir);
    ~OptionsTabIconsetBase() override;

    bool isLoading() const { return loader || finishArrived; }
    // The running load's thread; null when none runs.
    QThread *loadThread() const;

protected:
    bool event(QEvent *event) override;

    // Counts the sources beside those to skip and starts a new loader.
    void startLoad(const QStringList &skip = QStringList(), bool kdeEmoticons = false);
    void showDetails(const Iconset &iconset);
    // The stored value of an iconset: its source's file name, never a path.
    static QString storedName(const Iconset &iconset);

    virtual QProgressBar *progressBar() const = 0;
    virtual void iconsetLoaded(Iconset iconset) = 0;
    virtual void loadFinished() = 0;

    QString subdir;

private:
    void takeArrivals();
    void setSharingTurns(bool sharing);

    IconsetLoadThread *loader = nullptr;
    // From the start of a load to its end: counted among the pages whose slices share a turn.
    bool sharingTurns = false;
    int expected = 0;
    int arrived = 0;
    // Posted events come in one batch; they are taken into the lists a slice at a time
    // so the window keeps answering while hundreds of sets arrive.
    QList<std::optional<Iconset>> arrivals;
    bool finishArrived = false;
    QTimer *arrivalTimer;
    // Since the progress bar last moved: it paints itself at once, so it moves a few
    // times a second rather than with every slice.
    QElapsedTimer progressShown;
};

class IconsetChooserUI;

// One iconset of a kind (moods, activities, clients, system icons, affiliations) chosen
// from the installed ones.
class OptionsTabIconsetSingle : public OptionsTabIconsetBase {
    Q_OBJECT

public:
    ~OptionsTabIconsetSingle() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;
    void previewIconset();

protected:
    struct Form {
        const char *formName;
        const char *listName;
        const char *buttonName;
        const char *buttonText;
        const char *boxName;
        const char *boxText;
        bool system;
    };
    OptionsTabIconsetSingle(QObject *parent, const QByteArray &id, const QString &name, const QString &desc,
        const QString &subdir, const QString &optionKey, const Form &form);

    QProgressBar *progressBar() const override;
    void iconsetLoaded(Iconset iconset) override;
    void loadFinished() override;

private:
    QString optionKey;
    Form form;
    QPointer<IconsetChooserUI> w;
};

class OptionsTabIconsetMoods : public OptionsTabIconsetSingle {
    Q_OBJECT

public:
    explicit OptionsTabIconsetMoods(QObject *parent);
};

class OptionsTabIconsetActivity : public OptionsTabIconsetSingle {
    Q_OBJECT

public:
    explicit OptionsTabIconsetActivity(QObject *parent);
};

class OptionsTabIconsetClients : public OptionsTabIconsetSingle {
    Q_OBJECT

public:
    explicit OptionsTabIconsetClients(QObject *parent);
};

class OptionsTabIconsetSystem : public OptionsTabIconsetSingle {
    Q_OBJECT

public:
    explicit OptionsTabIconsetSystem(QObject *parent);
};

class OptionsTabIconsetAffiliations : public OptionsTabIconsetSingle {
    Q_OBJECT

public:
    explicit OptionsTabIconsetAffiliations(QObject *parent);
};

class IconsetEmoUI;

// The emoticon iconsets in use, in priority order, and whether emoticons are shown.
class OptionsTabIconsetEmoticons : public OptionsTabIconsetBase {
    Q_OBJECT

public:
    explicit OptionsTabIconsetEmoticons(QObject *parent);
    ~OptionsTabIconsetEmoticons() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;
    void previewIconset();

protected:
    QProgressBar *progressBar() const override;
    void iconsetLoaded(Iconset iconset) override;
    void loadFinished() override;

private:
    QPointer<IconsetEmoUI> w;
};

class IconsetRosterUI;
class QListWidgetItem;
class QTreeWidgetItem;
class QTreeWidget;

// The contact list's iconsets: the default status set, one per service and custom sets
// chosen by an address pattern.
class OptionsTabIconsetRoster : public OptionsTabIconsetBase {
    Q_OBJECT

public:
    explicit OptionsTabIconsetRoster(QObject *parent);
    ~OptionsTabIconsetRoster() override;

    QWidget *widget() override;
    static QString clipCustomText(const QString &text);

public slots:
    void applyOptions() override;
    void restoreOptions() override;

    void defaultDetails();
    void servicesDetails();
    void customDetails();
    void isServices_selectionChanged(QTreeWidgetItem *current);
    void isServices_iconsetSelected(QListWidgetItem *current, QListWidgetItem *previous);
    void isCustom_selectionChanged(QTreeWidgetItem *current);
    void isCustom_iconsetSelected(QListWidgetItem *current, QListWidgetItem *previous);
    void isCustom_textChanged();
    void isCustom_add();
    void isCustom_delete();

protected:
    QProgressBar *progressBar() const override;
    void iconsetLoaded(Iconset iconset) override;
    void loadFinished() override;

private:
    void setRowIconset(QTreeWidgetItem *row, const QString &stored);
    // The set chosen in a list of sets becomes the one of the tree's current row.
    void takeChosenIconset(QTreeWidget *tree, QListWidgetItem *current);
    // The controls of the chosen service, and of the chosen custom rule.
    void enableServiceControls(bool enable);
    void enableRuleControls(bool enable);
    // Whether the options hold the services' sets, and the custom rules, as listed.
    bool servicesStored() const;
    bool rulesStored() const;
    QPointer<IconsetRosterUI> w;
};
