#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QList>
#include <QtCore/QStringList>

class KivThemeProvider;
class QTimer;

// What the theme list shows of one theme; not valid when the theme failed to load.
struct ThemeItemInfo {
    QString id;
    QString title;
    QString version;
    QString description;
    QStringList authors;
    QString creation;
    QString homeUrl;
    QStringList features;
    QStringList styles;
    QString style;
    bool hasPreview = false;
    bool isValid = false;
    bool isCurrent = false;
};

// The themes of one provider, one row for each theme that loads, added as they load.
class KivThemeModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        HasPreviewRole,
        TitleRole,
        IsCurrentRole,
        StyleRole,
        StylesRole,
    };

    class Loader;

    KivThemeModel(KivThemeProvider *provider, QObject *parent = nullptr);
    ~KivThemeModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // IsCurrentRole, with the style name as value, makes the row's theme the current one.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int themeRow(const QString &id) const;
    // How long the themes kept for loading stay after the last answer; for tests.
    void setCleanupInterval(int ms);

public slots:
    void load();
    void onThreadedResultReadyAt(int index);
    void loadComplete();

private:
    void appendRow(const ThemeItemInfo &info);
    QString toolTip(const ThemeItemInfo &info) const;

    Loader *loader = nullptr;
    KivThemeProvider *provider;
    QTimer *cleanupTimer;
    QFutureWatcher<ThemeItemInfo> themesFutureWatcher;
    QFuture<ThemeItemInfo> themesFuture;
    QList<ThemeItemInfo> themesInfo;
};
